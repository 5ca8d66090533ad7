; A microcode of ours: decodes ADPCM from audio RAM through the accelerator and returns the samples.
; It says 0xDCD10000 when it is ready for a task, takes the guest address of a task block by mail,
; and says 0xDCD10001 once the samples are in guest memory, with an interrupt of the CPU to tell it.
; The block, in words:
;
;   0-1  first nibble in audio RAM     2-3  last nibble
;   4-5  guest address of the output   6    how many samples
;   7    the first frame's header      8-23 the eight coefficient pairs

        .equ    BLOCK, 0x0000
        .equ    BLOCK_BYTES, 64
        .equ    SAMPLES, 0x0100
        .equ    DMA_GUEST_TO_DRAM, 0x0000
        .equ    DMA_DRAM_TO_GUEST, 0x0001
        .equ    DMA_BUSY, 0x0004

        .org    0x0000
        jmp     start
        .org    0x0002
        rti
        .org    0x0004
        rti
        .org    0x0006
        rti
        .org    0x0008
        rti
        .org    0x000a
        rti
        .org    0x000c
        rti
        .org    0x000e
        rti

start:
        lri     $CR, #0x00ff
        set16
        sbclr   #3

next_task:
        call    wait_for_cpu
        si      @DMBH, #0xdcd1
        si      @DMBL, #0x0000
        call    receive

        sr      @DSMAH, $AX0.H
        sr      @DSMAL, $AX0.L
        si      @DSPA, #BLOCK
        si      @DSCR, #DMA_GUEST_TO_DRAM
        si      @DSBL, #BLOCK_BYTES
        call    wait_for_dma

        lr      $AX0.H, @BLOCK+0
        sr      @ACSAH, $AX0.H
        sr      @ACCAH, $AX0.H
        lr      $AX0.L, @BLOCK+1
        sr      @ACSAL, $AX0.L
        sr      @ACCAL, $AX0.L
        lr      $AX0.H, @BLOCK+2
        sr      @ACEAH, $AX0.H
        lr      $AX0.L, @BLOCK+3
        sr      @ACEAL, $AX0.L
        si      @FORMAT, #0x0000
        lr      $AX0.L, @BLOCK+7
        sr      @PRED_SCALE, $AX0.L
        si      @YN1, #0x0000
        si      @YN2, #0x0000

        lri     $AR0, #BLOCK+8
        lri     $AR1, #COEF_A1_0
        bloopi  #0x10, copy_end
        lrri    $AX0.L, @$AR0
copy_end:
        srri    @$AR1, $AX0.L

        lri     $AR2, #SAMPLES
        lr      $AX1.L, @BLOCK+6
        bloop   $AX1.L, decode_end
        lrs     $AX0.L, @ACDSAMP
decode_end:
        srri    @$AR2, $AX0.L

        lr      $AX0.H, @BLOCK+4
        sr      @DSMAH, $AX0.H
        lr      $AX0.L, @BLOCK+5
        sr      @DSMAL, $AX0.L
        si      @DSPA, #SAMPLES
        si      @DSCR, #DMA_DRAM_TO_GUEST
        clr     $ACC0
        lr      $AC0.L, @BLOCK+6
        lsl     $ACC0, #1
        sr      @DSBL, $AC0.L
        call    wait_for_dma

        call    wait_for_cpu
        si      @DMBH, #0xdcd1
        si      @DMBL, #0x0001
        si      @DIRQ, #0x0001
        jmp     next_task

; Waits for a mail from the CPU and returns it in AX0.H and AX0.L.
receive:
        lrs     $AC0.M, @CMBH
        andcf   $AC0.M, #0x8000
        jlnz    receive
        lrs     $AX0.H, @CMBH
        lrs     $AX0.L, @CMBL
        ret

; Waits until the CPU has taken the last mail.
wait_for_cpu:
        lrs     $AC0.M, @DMBH
        andcf   $AC0.M, #0x8000
        jlz     wait_for_cpu
        ret

wait_for_dma:
        lrs     $AC0.M, @DSCR
        andf    $AC0.M, #DMA_BUSY
        jlnz    wait_for_dma
        ret

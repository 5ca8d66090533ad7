; The DSP's instruction ROM, our own. After a reset it tells the CPU it is ready, then takes a task
; from the CPU's mails: each command mail (upper half 0x80F3) is followed by its parameter, and the
; last command loads the task's code into IRAM by DMA and jumps to its entry point.
;
;   0x80F3A001  the code's guest address
;   0x80F3A002  its length in bytes
;   0x80F3B002  the length of its data (not loaded by the ROM)
;   0x80F3C002  its IRAM address, in words
;   0x80F3D001  its entry point: load and start
;
; Any other mail is answered with 0xFEEE in the upper half and the mail's lower half.

        .equ    READY_HIGH, 0x8071
        .equ    READY_LOW, 0xfeed
        .equ    COMMAND_GROUP, 0x80f3
        .equ    UNKNOWN_REPLY, 0xfeee
        .equ    DMA_GUEST_TO_IRAM, 0x0002
        .equ    DMA_BUSY, 0x0004

        ; Where the ROM keeps the task's length while the other parameters arrive.
        .equ    TASK_LENGTH, 0x0000

        .org    0x8000
reset:
        lri     $CR, #0x00ff
        set16
        si      @DMBH, #READY_HIGH
        si      @DMBL, #READY_LOW

next_mail:
        call    receive
        mrr     $AC0.M, $AX0.H
        xori    $AC0.M, #COMMAND_GROUP
        jnz     unknown_mail

        ; A command: its parameter follows in AX1.
        call    receive_parameter
        mrr     $AC0.M, $AX0.L
        xori    $AC0.M, #0xa001
        jz      set_source
        mrr     $AC0.M, $AX0.L
        xori    $AC0.M, #0xa002
        jz      set_length
        mrr     $AC0.M, $AX0.L
        xori    $AC0.M, #0xc002
        jz      set_destination
        mrr     $AC0.M, $AX0.L
        xori    $AC0.M, #0xd001
        jz      start_task
        ; The data length and commands we do not know: the parameter is dropped.
        jmp     next_mail

unknown_mail:
        si      @DMBH, #UNKNOWN_REPLY
        sr      @DMBL, $AX0.L
        jmp     next_mail

set_source:
        sr      @DSMAH, $AX1.H
        sr      @DSMAL, $AX1.L
        jmp     next_mail

set_length:
        sr      @TASK_LENGTH, $AX1.L
        jmp     next_mail

set_destination:
        sr      @DSPA, $AX1.L
        jmp     next_mail

start_task:
        si      @DSCR, #DMA_GUEST_TO_IRAM
        lr      $AX0.L, @TASK_LENGTH
        sr      @DSBL, $AX0.L
wait_for_dma:
        lrs     $AC0.M, @DSCR
        andf    $AC0.M, #DMA_BUSY
        jlnz    wait_for_dma
        mrr     $AR0, $AX1.L
        jmpr    $AR0

; Waits for a mail from the CPU and returns it in AX0.H and AX0.L.
receive:
        lrs     $AC0.M, @CMBH
        andcf   $AC0.M, #0x8000
        jlnz    receive
        lrs     $AX0.H, @CMBH
        lrs     $AX0.L, @CMBL
        ret

; The same into AX1.
receive_parameter:
        lrs     $AC0.M, @CMBH
        andcf   $AC0.M, #0x8000
        jlnz    receive_parameter
        lrs     $AX1.H, @CMBH
        lrs     $AX1.L, @CMBL
        ret

// void run_stream(void (*stream)(void), Processor* processor): loads every register from the
// record, runs the stream and stores them all again. The layout is that of streams.c.

#define FPRS 512
#define GPRS (FPRS + 32 * 8)
#define FPSCR (GPRS + 32 * 4)
#define CR (FPSCR + 8)
#define XER (CR + 4)
#define CTR (XER + 4)
#define LR (CTR + 4)
#define CALLER (LR + 8)
#define CALLER_GPRS (CALLER + 8)
#define CALLER_FPRS (CALLER_GPRS + 32 * 4)

        .macro  every_fpr instruction, base, number=0
        \instruction \number, \base + 8 * (\number)(r1)
        .if     \number < 31
        every_fpr \instruction, \base, (\number + 1)
        .endif
        .endm

        .text
        .global run_stream
run_stream:
        stmw    r0, CALLER_GPRS(r4)
        mr      r1, r4
        every_fpr stfd, CALLER_FPRS
        mflr    r0
        stw     r0, CALLER(r1)
        mfcr    r0
        stw     r0, CALLER + 4(r1)

        mtctr   r3
        lfd     f0, FPSCR(r1)
        mtfsf   0xFF, f0
        every_fpr lfd, FPRS
        lwz     r0, CR(r1)
        mtcr    r0
        lwz     r0, XER(r1)
        mtxer   r0
        lwz     r0, LR(r1)
        mtlr    r0
        lwz     r0, GPRS(r1)
        lmw     r2, GPRS + 8(r1)
        bctr

        .global end_of_stream
end_of_stream:
        stmw    r0, GPRS(r1)
        every_fpr stfd, FPRS
        mffs    f0
        stfd    f0, FPSCR(r1)
        mfcr    r0
        stw     r0, CR(r1)
        mfxer   r0
        stw     r0, XER(r1)
        mfctr   r0
        stw     r0, CTR(r1)
        mflr    r0
        stw     r0, LR(r1)

        lwz     r0, CALLER(r1)
        mtlr    r0
        lwz     r0, CALLER + 4(r1)
        mtcr    r0
        every_fpr lfd, CALLER_FPRS
        lmw     r2, CALLER_GPRS + 8(r1)
        lwz     r1, CALLER_GPRS + 4(r1)
        blr

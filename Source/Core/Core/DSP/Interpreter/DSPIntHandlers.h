// The interpreter's handlers, one per instruction, grouped by the files that hold them.

#pragma once

#include "Core/DSP/Interpreter/DSPInterpreter.h"

namespace DSP::Interpreter::Ops
{
// Declares one free function for each instruction, all with the same signature, so that pointers
// to them have a single type. A handler receives the interpreter whose state it changes and the
// whole instruction word, from which it decodes its own operands; it returns nothing. Main
// handlers write registers directly, while those with the ext_ prefix queue their register
// results. The macro is undefined again at the end, so it does not reach the files that include
// this header.
#define DSP_HANDLER(name) void name(DSPInterpreter& dsp, u16 word)

// Branches, loops and status bits.
DSP_HANDLER(nop);
DSP_HANDLER(dar);
DSP_HANDLER(iar);
DSP_HANDLER(subarn);
DSP_HANDLER(addarn);
DSP_HANDLER(halt);
DSP_HANDLER(ret);
DSP_HANDLER(rti);
DSP_HANDLER(call);
DSP_HANDLER(ifcc);
DSP_HANDLER(jcc);
DSP_HANDLER(jmprcc);
DSP_HANDLER(callr);
// The loop and loopi forms repeat the single next instruction, with no address word; bloop and
// bloopi fetch the end address of a block from the word that follows.
DSP_HANDLER(loop);
DSP_HANDLER(loopi);
DSP_HANDLER(bloop);
DSP_HANDLER(bloopi);
DSP_HANDLER(sbclr);
DSP_HANDLER(sbset);
DSP_HANDLER(srbith);

// Loads, stores and moves.
DSP_HANDLER(lri);
DSP_HANDLER(lris);
DSP_HANDLER(lr);
DSP_HANDLER(sr);
DSP_HANDLER(mrr);
DSP_HANDLER(si);
DSP_HANDLER(ilrr);
DSP_HANDLER(ilrrd);
DSP_HANDLER(ilrri);
DSP_HANDLER(ilrrn);
DSP_HANDLER(lrr);
DSP_HANDLER(lrrd);
DSP_HANDLER(lrri);
DSP_HANDLER(lrrn);
DSP_HANDLER(srr);
DSP_HANDLER(srrd);
DSP_HANDLER(srri);
DSP_HANDLER(srrn);
DSP_HANDLER(lrs);
DSP_HANDLER(srs);
DSP_HANDLER(srsh);

// Arithmetic, logic and shifts.
DSP_HANDLER(andi);
DSP_HANDLER(ori);
DSP_HANDLER(xori);
DSP_HANDLER(andr);
DSP_HANDLER(orr);
DSP_HANDLER(xorr);
DSP_HANDLER(andc);
DSP_HANDLER(orc);
DSP_HANDLER(xorc);
DSP_HANDLER(notc);
// This and andcf change only the logic-zero flag, unlike the logic handlers above, which write a
// middle part.
DSP_HANDLER(andf);
DSP_HANDLER(andcf);
DSP_HANDLER(add);
DSP_HANDLER(addax);
DSP_HANDLER(addaxl);
DSP_HANDLER(addr);
DSP_HANDLER(addp);
DSP_HANDLER(addi);
DSP_HANDLER(addis);
DSP_HANDLER(inc);
DSP_HANDLER(incm);
DSP_HANDLER(sub);
DSP_HANDLER(subax);
DSP_HANDLER(subr);
DSP_HANDLER(subp);
DSP_HANDLER(dec);
DSP_HANDLER(decm);
DSP_HANDLER(neg);
// Inside this namespace an unqualified abs finds this handler first, so code here that wants the
// library function must write std::abs.
DSP_HANDLER(abs);
DSP_HANDLER(cmp);
DSP_HANDLER(cmpaxh);
DSP_HANDLER(cmpi);
DSP_HANDLER(cmpis);
DSP_HANDLER(tst);
DSP_HANDLER(tstaxh);
DSP_HANDLER(tstprod);
DSP_HANDLER(mov);
DSP_HANDLER(movax);
DSP_HANDLER(movr);
DSP_HANDLER(movp);
DSP_HANDLER(movnp);
DSP_HANDLER(movpz);
DSP_HANDLER(clr);
DSP_HANDLER(clrl);
DSP_HANDLER(addpaxz);
DSP_HANDLER(lsl);
DSP_HANDLER(lsr);
DSP_HANDLER(asr);
DSP_HANDLER(lsl16);
DSP_HANDLER(lsr16);
DSP_HANDLER(asr16);
// This handler and the next five take their count from a register at run time, and its sign can
// reverse the direction; lsl, lsr and asr have the count in the instruction word.
DSP_HANDLER(lsrn);
DSP_HANDLER(asrn);
DSP_HANDLER(lsrnr);
DSP_HANDLER(asrnr);
DSP_HANDLER(lsrnrx);
DSP_HANDLER(asrnrx);

// The multiplier.
DSP_HANDLER(mul);
DSP_HANDLER(mulac);
DSP_HANDLER(mulmv);
DSP_HANDLER(mulmvz);
DSP_HANDLER(mulx);
DSP_HANDLER(mulxac);
DSP_HANDLER(mulxmv);
DSP_HANDLER(mulxmvz);
DSP_HANDLER(mulc);
DSP_HANDLER(mulcac);
DSP_HANDLER(mulcmv);
DSP_HANDLER(mulcmvz);
DSP_HANDLER(mulaxh);
DSP_HANDLER(madd);
DSP_HANDLER(msub);
DSP_HANDLER(maddx);
DSP_HANDLER(msubx);
DSP_HANDLER(maddc);
DSP_HANDLER(msubc);
DSP_HANDLER(clrp);

// Extension instructions.
DSP_HANDLER(ext_nop);
DSP_HANDLER(ext_dr);
DSP_HANDLER(ext_ir);
DSP_HANDLER(ext_nr);
DSP_HANDLER(ext_mv);
DSP_HANDLER(ext_s);
DSP_HANDLER(ext_sn);
DSP_HANDLER(ext_l);
DSP_HANDLER(ext_ln);
DSP_HANDLER(ext_ls);
DSP_HANDLER(ext_lsn);
DSP_HANDLER(ext_lsm);
DSP_HANDLER(ext_lsnm);
DSP_HANDLER(ext_sl);
DSP_HANDLER(ext_sln);
DSP_HANDLER(ext_slm);
DSP_HANDLER(ext_slnm);
DSP_HANDLER(ext_ld);
DSP_HANDLER(ext_ldn);
DSP_HANDLER(ext_ldm);
DSP_HANDLER(ext_ldnm);
DSP_HANDLER(ext_ldax);
DSP_HANDLER(ext_ldaxn);
DSP_HANDLER(ext_ldaxm);
DSP_HANDLER(ext_ldaxnm);

// Has the common signature, so it can stand wherever a handler is expected.
DSP_HANDLER(unknown);

#undef DSP_HANDLER
}  // namespace DSP::Interpreter::Ops

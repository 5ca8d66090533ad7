// Prints the text of each hexadecimal instruction word on standard input, as if at address 0.

#include <iostream>

#include "Common/PowerPCDisassembler.h"

int main()
{
  for (u32 word; std::cin >> std::hex >> word;)
    std::cout << PowerPCDisassembler::DisassembleInstruction(word, 0) << '\n';
}

// dspasm: assembles a DSP program into big-endian words, or into a C array for a guest program.
//
//   dspasm [--size BYTES] [--array NAME] INPUT OUTPUT

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "Assembler.h"

namespace
{
// Writes the high byte of each word first. A size of 0 means no padding; otherwise zeros fill the
// output up to that many bytes, and a longer program is refused before the file is opened, which
// leaves an existing output as it was.
bool WriteBinary(const std::string& path, const DSPAssembler::Program& program, size_t size)
{
  std::string bytes;
  for (const u16 word : program.words)
  {
    bytes.push_back(char(word >> 8));
    bytes.push_back(char(word & 0xFF));
  }
  if (size != 0)
  {
    if (bytes.size() > size)
    {
      fmt::print(stderr, "{}: the program takes {} bytes, more than {}\n", path, bytes.size(),
                 size);
      return false;
    }
    bytes.resize(size, '\0');
  }
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(file);
}

// Writes the words as numbers, eight to a line, so byte order is left to the compiler that reads
// the array.
bool WriteArray(const std::string& path, const DSPAssembler::Program& program,
                const std::string& name)
{
  std::string text =
      fmt::format("// Made by dspasm; the words of a DSP program.\n"
                  "static const unsigned short {}[] __attribute__((aligned(32))) = {{",
                  name);
  for (size_t i = 0; i < program.words.size(); ++i)
    text += fmt::format("{}0x{:04x},", i % 8 == 0 ? "\n  " : " ", program.words[i]);
  text += "\n};\n";
  std::ofstream file(path);
  file << text;
  return bool(file);
}
}  // namespace

// Ends with 2 for wrong usage, 1 for a failure in reading, assembling or writing, and 0 on
// success.
int main(int argc, char** argv)
{
  size_t size = 0;
  std::string array;
  int i = 1;
  for (; i + 1 < argc && std::string(argv[i]).starts_with("--"); i += 2)
  {
    const std::string option = argv[i];
    if (option == "--size")
      size = std::stoul(argv[i + 1], nullptr, 0);
    else if (option == "--array")
      array = argv[i + 1];
    else
      break;
  }
  if (argc - i != 2)
  {
    fmt::print(stderr, "usage: dspasm [--size BYTES] [--array NAME] INPUT OUTPUT\n");
    return 2;
  }

  const std::string input = argv[i];
  const std::string output = argv[i + 1];
  std::ifstream file(input);
  const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The iterators read the buffer directly and leave the stream's flags alone, so this sees what
  // opening the file has set.
  if (!file && !file.eof())
  {
    fmt::print(stderr, "{}: cannot be read\n", input);
    return 1;
  }

  const DSPAssembler::Result result = DSPAssembler::Assemble(source);
  if (result.error)
  {
    fmt::print(stderr, "{}:{}: {}\n", input, result.error->line, result.error->message);
    return 1;
  }
  // The size plays a part in binary output only.
  const bool written = array.empty() ? WriteBinary(output, *result.program, size)
                                     : WriteArray(output, *result.program, array);
  if (!written)
  {
    fmt::print(stderr, "{}: cannot be written\n", output);
    return 1;
  }
  return 0;
}

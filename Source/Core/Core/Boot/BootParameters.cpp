#include "Core/Boot/BootParameters.h"

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/BootSettings.h"
#include "DiscIO/Volume.h"

namespace
{
// No executable is larger than this, with all its debugging information.
constexpr u64 MAX_EXECUTABLE_SIZE = 1024 * 1024 * 1024;

std::string ExtensionOf(const std::string& path)
{
  std::string extension;
  SplitPath(path, nullptr, nullptr, &extension);
  ToLowerInPlace(extension);
  return extension;
}

template <typename Reader>
std::optional<BootParameters::Parameters> OpenExecutable(const std::string& path)
{
  File::IOFile file(path, "rb");
  if (!file || file.GetSize() > MAX_EXECUTABLE_SIZE)
    return std::nullopt;

  std::vector<u8> bytes(file.GetSize());
  if (!file.ReadBytes(bytes.data(), bytes.size()))
    return std::nullopt;
  auto reader = std::make_unique<Reader>(std::move(bytes));
  if (!reader->IsValid())
    return std::nullopt;
  return BootParameters::Executable{path, std::move(reader)};
}

std::optional<BootParameters::Parameters> Recognize(std::vector<std::string> paths)
{
  const std::string path = paths.front();
  const std::string extension = ExtensionOf(path);
  if (extension == ".gxl")
    return BootParameters::FifoLog{path};
  if (extension == ".elf")
    return OpenExecutable<ElfReader>(path);

  // The DOL of a game folder stands for the whole disc.
  if (std::unique_ptr<DiscIO::Volume> disc = DiscIO::CreateDisc(path))
  {
    if (paths.size() == 1)
      paths.clear();
    return BootParameters::Disc{path, std::move(disc), std::move(paths)};
  }
  return extension == ".dol" ? OpenExecutable<DolReader>(path) : std::nullopt;
}
}  // namespace

BootParameters::BootParameters(Parameters parameters_, BootSessionData session_)
    : parameters(std::move(parameters_)), session(std::move(session_))
{
}

BootParameters::~BootParameters() = default;

std::unique_ptr<BootParameters> BootParameters::GenerateFromPath(const std::string& path,
                                                                 BootSessionData session)
{
  return GenerateFromFile({path}, std::move(session));
}

std::unique_ptr<BootParameters> BootParameters::GenerateFromFile(std::vector<std::string> paths,
                                                                 BootSessionData session)
{
  if (paths.empty() || paths.front().empty())
    paths = {Config::Core::DefaultISO.Get()};

  for (std::string& path : paths)
  {
    if (File::IsDirectory(path))
      path = PathToString(StringToPath(path) / "sys" / "main.dol");
  }

  const std::string path = paths.front();
  if (!File::Exists(path))
  {
    ALERT_WARNING("The specified file \"{0}\" does not exist", path);
    return nullptr;
  }

  std::optional<Parameters> parameters = Recognize(std::move(paths));
  if (!parameters)
  {
    ALERT_WARNING("Could not recognize file {0}", path);
    return nullptr;
  }
  return std::make_unique<BootParameters>(*std::move(parameters), std::move(session));
}

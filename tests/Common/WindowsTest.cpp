/*
 * Covers the helpers that exist on Windows alone: system error texts, module loading and its
 * watcher, patched imports, device queries and device notifications. Tests about modules copy one
 * probe library under the name they need, since the tested code reacts to names. Device tests
 * redirect the program's own imports to small functions first and then call WindowsDevice, so the
 * answers do not depend on the hardware present. The Windows fixture provides the scratch folder
 * and the loading helper.
 */
#include <cstring>
#include <utility>

#include <gmock/gmock.h>

#include <windows.h>

#include <cfgmgr32.h>

#include "Common/FileUtil.h"
#include "Common/Host/CompatPatches.h"
#include "Common/Host/ErrorTextWindows.h"
#include "Common/Host/LdrWatcher.h"
#include "Common/Host/LoadedLibrary.h"
#include "Common/Text/StringUtil.h"
#include "Common/WindowsDevice.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
class Windows : public testing::Test, protected Support::ScratchFolder
{
protected:
  // The copy lands in the scratch folder under the wanted name and is loaded from there by its
  // full path, so one library can play several modules.
  LoadedLibrary LoadProbeAs(const char* name)
  {
    File::CopyRegularFile(Support::BuildPath("bin/probe_library.module"), Path(name));
    return LoadedLibrary(Path(name));
  }
};

TEST_F(Windows, ErrorTextsSurviveInserts)
{
  // The system text for this error contains a placeholder for a file name. It has to stay in the
  // result, as there is no argument to fill it with.
  EXPECT_THAT(GetWin32ErrorString(ERROR_BAD_EXE_FORMAT), testing::HasSubstr("%1"));
  EXPECT_EQ(GetWin32ErrorString(0x2FFF'FFFF), "");

  // The macro puts the Win32 code 2 into an HRESULT, giving 80070002. The formatted text has to
  // match the one for the plain code.
  const HRESULT code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // System messages end in a line break, which the formatted result is expected to lack.
  const std::string message(StripWhitespace(GetWin32ErrorString(ERROR_FILE_NOT_FOUND)));
  EXPECT_NE(message, "");
  EXPECT_EQ(fmt::format("{}", HResultText{code}), message + " (0x80070002)");
}

TEST_F(Windows, ADriveEndsTheDirectoryPart)
{
  // A path relative to a drive has no slash, so the colon is what ends the directory.
  EXPECT_EQ(PathToFileName("C:a.txt"), "a.txt");
}

TEST_F(Windows, WatcherSeesPresentAndLaterModulesUntilItEnds)
{
  std::vector<std::wstring> seen;
  // This module is there before the watcher, so Install has to report it without waiting for a
  // load.
  const LoadedLibrary early = LoadProbeAs("early.dll");
  {
    LdrWatcher watcher;
    watcher.Install({{L"EARLY.dll", L"Late.dll"},
                     [&](const LdrDllLoadEvent& event) { seen.emplace_back(event.name); }});
    LoadProbeAs("late.DLL");
    // The name is a shortened form of a watched one and must not match.
    LoadProbeAs("late.d");
  }
  LoadProbeAs("late.DLL");
  // Names are matched without regard to case and reported as spelled in the list given to Install.
  // The load after the watcher's end adds nothing.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"EARLY.dll", L"Late.dll"}));
}

TEST_F(Windows, TheForceFeedbackDriverGetsALowHeap)
{
  const LoadedLibrary driver = LoadProbeAs("ezfrd64.dll");
  void* (*allocate)() = nullptr;
  ASSERT_TRUE(driver.GetSymbol("AllocateFromOwnHeap", &allocate));
  void* const block = allocate();
  ASSERT_NE(block, nullptr);
  EXPECT_LT(std::uintptr_t(block), 1ull << 32);

  // An ordinary heap may lie low by chance, but does not begin with so large a range.
  MEMORY_BASIC_INFORMATION heap, its_end;
  VirtualQuery(block, &heap, sizeof(heap));
  // Asks about the last byte of the first 16 MiB. If it belongs to the same allocation as the
  // block, the heap was reserved as one range of at least that size.
  VirtualQuery(static_cast<u8*>(heap.AllocationBase) + (16 << 20) - 1, &its_end, sizeof(its_end));
  EXPECT_EQ(its_end.AllocationBase, heap.AllocationBase);

  void* const image = GetModuleHandleW(L"ezfrd64.dll");
  // Function names are compared with their case, unlike module names on Windows, and the second
  // call names a module that is not imported. Both must report failure.
  EXPECT_FALSE(ModifyImport(image, "kernel32.dll", "heapcreate", nullptr));
  EXPECT_FALSE(ModifyImport(image, "other.dll", "HeapCreate", nullptr));
}

// A test machine has no devices to ask about, so the program's imports are pointed at stand-ins.
template <typename Function>
void ReplaceDeviceCall(const char* name, Function* replacement)
{
  // The patch applies to the import table of the test program itself, so it reaches calls made
  // from the code linked into it.
  ASSERT_TRUE(ModifyImport(GetModuleHandleW(nullptr), "cfgmgr32.dll", name,
                           reinterpret_cast<void*>(replacement)));
}

TEST_F(Windows, AnInterfaceListThatGrowsIsFetchedAgain)
{
  // The variable is static because a lambda that converts to a plain function pointer cannot
  // capture locals.
  static std::wstring devices;
  devices.assign(L"a\0\0", 3);
  ReplaceDeviceCall(
      "CM_Get_Device_Interface_List_SizeW",
      +[](ULONG* length, GUID*, wchar_t*, ULONG) -> CONFIGRET {
        *length = ULONG(devices.size());
        // The list grows right after its size of 3 was reported, so the first fetch finds too
        // little room for 5 characters. A second round then gets the right size.
        devices.assign(L"a\0b\0\0", 5);
        return CR_SUCCESS;
      });
  ReplaceDeviceCall(
      "CM_Get_Device_Interface_ListW",
      +[](GUID*, wchar_t* id, wchar_t* list, ULONG room, ULONG) -> CONFIGRET {
        // The copy returns how many characters fitted, so a smaller number than the list holds
        // means the buffer was too short.
        if (devices.copy(list, room) < devices.size())
          return CR_BUFFER_SMALL;
        return id ? CR_NO_SUCH_DEVNODE : CR_SUCCESS;
      });

  EXPECT_EQ(WindowsDevice::GetDeviceInterfaceList({}, nullptr, 0), std::wstring(L"a\0b\0\0", 5));
  // A device that is gone gives an empty list, which is a single terminating zero.
  EXPECT_EQ(WindowsDevice::GetDeviceInterfaceList({}, L"gone", 0), std::wstring(1, L'\0'));
}

TEST_F(Windows, OnlyStringPropertiesAreRead)
{
  // The key's number stands for the type of its property.
  ReplaceDeviceCall(
      "CM_Get_DevNode_PropertyW",
      +[](DEVINST, const DEVPROPKEY* key, DEVPROPTYPE* type, BYTE* buffer, ULONG* size,
          ULONG) -> CONFIGRET {
        constexpr wchar_t NAME[] = L"Pad";
        *type = key->pid;
        if (*type == DEVPROP_TYPE_EMPTY)
          return CR_NO_SUCH_VALUE;
        // The needed size is stored and the offered one compared in a single step: four wide
        // characters take 8 bytes, so a first call with less room is told to come back.
        if (std::exchange(*size, sizeof(NAME)) < sizeof(NAME))
          return CR_BUFFER_SMALL;
        std::memcpy(buffer, NAME, sizeof(NAME));
        return CR_SUCCESS;
      });

  const Support::LogCapture log;
  EXPECT_EQ(WindowsDevice::GetDevNodeStringProperty(1, {{}, DEVPROP_TYPE_STRING}), L"Pad");
  EXPECT_EQ(WindowsDevice::GetDevNodeStringProperty(1, {{}, DEVPROP_TYPE_EMPTY}), std::nullopt);
  EXPECT_EQ(WindowsDevice::GetDevNodeStringProperty(1, {{}, DEVPROP_TYPE_GUID}), std::nullopt);
  // The single entry is for the GUID property; the property without a value is not logged.
  EXPECT_THAT(log.Texts(), testing::ElementsAre("CM_Get_DevNode_Property unexpected type: 0xd"));
}

TEST_F(Windows, ASecondRegistrationReleasesTheFirstCallback)
{
  const auto token = std::make_shared<int>();
  DeviceChangeNotification notification;
  notification.Register([token](auto) {});
  // One reference is the test's own and one is in the callback. Replacing the callback has to
  // bring the count back to one straight away.
  EXPECT_EQ(token.use_count(), 2);
  notification.Register([](auto) {});
  EXPECT_EQ(token.use_count(), 1);
}
}  // namespace

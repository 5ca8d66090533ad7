"""How each library that is not taken ready-made from Debian 12 is built.

A recipe's own text is its key in the cache: changing a recipe rebuilds that library, and those
that need it, and nothing else.
"""

from dataclasses import dataclass
from typing import Callable

BOTH = ("linux", "windows")


@dataclass(frozen=True)
class Recipe:
    name: str
    package: str
    hosts: tuple
    needs: tuple
    run: Callable


RECIPES = []


def recipe(package, hosts=("windows",), needs=()):
    def add(function):
        RECIPES.append(Recipe(function.__name__, package, hosts, needs, function))
    return add


@recipe("libsdl3/trixie", BOTH)
def sdl3(build):
    # Debian strips SDL's compiled shaders, so everything that needs them is off.
    off = ["SHARED", "TEST_LIBRARY", "GPU", "RENDER_GPU", "RENDER_VULKAN", "RENDER_D3D",
           "RENDER_D3D11", "RENDER_D3D12", "AUDIO", "CAMERA", "KMSDRM", "IBUS", "HIDAPI_LIBUSB"]
    build.cmake(SDL_STATIC=True, **{f"SDL_{feature}": False for feature in off})


@recipe("vulkan-memory-allocator/trixie", BOTH)
def vma(build):
    build.library("vma", headers=["include/vk_mem_alloc.h"])


@recipe("imgui/forky", BOTH, needs=("sdl3",))
def imgui(build):
    back_ends = ["backends/imgui_impl_sdl3", "backends/imgui_impl_sdlrenderer3"]
    build.library(
        "imgui",
        sources=["imgui.cpp", "imgui_draw.cpp", "imgui_tables.cpp", "imgui_widgets.cpp",
                 "misc/cpp/imgui_stdlib.cpp", *(f"{name}.cpp" for name in back_ends)],
        headers=["*.h", "misc/cpp/imgui_stdlib.h", *(f"{name}.h" for name in back_ends)])


@recipe(None)
def portable_headers(build):
    build.borrow_headers("vulkan", "vk_video", "picojson.h")


@recipe("fmtlib/bookworm")
def fmt(build):
    build.cmake(FMT_DOC=False, FMT_TEST=False)


@recipe("googletest/bookworm")
def googletest(build):
    build.cmake()


@recipe("benchmark/bookworm")
def benchmark(build):
    # Debian's source asks no version of git, and so takes it from here.
    build.cmake(GIT_VERSION="0.0.0", BENCHMARK_ENABLE_TESTING=False,
                BENCHMARK_ENABLE_WERROR=False)


@recipe("mbedtls/bookworm")
def mbedtls(build):
    build.cmake(ENABLE_PROGRAMS=False, ENABLE_TESTING=False, MBEDTLS_FATAL_WARNINGS=False)


@recipe("curl/bookworm")
def curl(build):
    build.cmake(CURL_USE_SCHANNEL=True, HTTP_ONLY=True, BUILD_CURL_EXE=False, CURL_ZLIB=False,
                CURL_USE_LIBSSH2=False, CURL_USE_LIBPSL=False, USE_LIBIDN2=False,
                ENABLE_MANUAL=False)


@recipe("enet/trixie")
def enet(build):
    build.library("enet", pc_name="libenet", sources=["*.c"], include_dirs=["include"],
                  headers=["include/enet"], system_libraries=["ws2_32", "winmm"])


@recipe("libsfml/bookworm")
def sfml(build):
    for folder in ("bin/x64", "libs-mingw/x64"):
        (build.source / "extlibs" / folder).mkdir(parents=True, exist_ok=True)
    build.cmake(SFML_BUILD_AUDIO=False, SFML_BUILD_GRAPHICS=False, SFML_BUILD_WINDOW=False)


@recipe("hidapi/bookworm")
def hidapi(build):
    # SDL has a copy of hidapi of its own, in which it has left this one name as it was.
    build.cmake(CMAKE_C_FLAGS="-Dhid_winapi_get_container_id=hidapi_get_container_id")


@recipe("libusb-1.0/bookworm")
def libusb(build):
    build.autotools()


@recipe("libzstd/bookworm")
def zstd(build):
    build.cmake("build/cmake", ZSTD_BUILD_PROGRAMS=False, ZSTD_BUILD_SHARED=False,
                ZSTD_LEGACY_SUPPORT=False)


@recipe("xz-utils/bookworm")
def xz(build):
    build.autotools(*(f"--disable-{part}" for part in
                      ("xz", "xzdec", "lzmadec", "lzmainfo", "scripts", "doc", "nls")))


@recipe("bzip2/bookworm")
def bzip2(build):
    units = ("blocksort", "bzlib", "compress", "crctable", "decompress", "huffman", "randtable")
    build.library("bz2", sources=[f"{unit}.c" for unit in units], headers=["bzlib.h"])


@recipe("lz4/bookworm")
def lz4(build):
    build.library("lz4", pc_name="liblz4", sources=["lib/lz4.c", "lib/lz4hc.c"],
                  headers=["lib/lz4.h", "lib/lz4hc.h"])


@recipe("lzo2/bookworm")
def lzo(build):
    build.library("lzo2", sources=["src/*.c"], include_dirs=["include"], headers=["include/lzo"])


@recipe("xxhash/bookworm")
def xxhash(build):
    build.library("xxhash", pc_name="libxxhash", sources=["xxhash.c"], headers=["xxhash.h"])


@recipe("libspng/bookworm")
def spng(build):
    build.library("spng", sources=["spng/spng.c"], headers=["spng/spng.h"],
                  defines=["SPNG_STATIC"], system_libraries=["z"])


@recipe("pugixml/bookworm")
def pugixml(build):
    build.cmake()


@recipe("kissfft/bookworm")
def kissfft(build):
    build.library("kissfft-float", sources=["kiss_fft.c", "kiss_fftr.c"],
                  headers=["kiss_fft.h", "kiss_fftr.h", "kissfft.hh"],
                  defines=["kiss_fft_scalar=float"])


@recipe("glslang/bookworm")
def glslang(build):
    build.cmake(ENABLE_OPT=False, ENABLE_HLSL=False, ENABLE_CTEST=False, BUILD_EXTERNAL=False,
                ENABLE_SPVREMAPPER=False)


@recipe("spirv-cross/bookworm")
def spirv_cross(build):
    off = ["CLI", "ENABLE_TESTS", "ENABLE_MSL", "ENABLE_CPP", "ENABLE_REFLECT", "ENABLE_C_API",
           "ENABLE_UTIL"]
    build.cmake(**{f"SPIRV_CROSS_{feature}": False for feature in off})


@recipe("speexdsp/bookworm")
def speexdsp(build):
    build.autotools("--disable-examples")


@recipe("cubeb/trixie", needs=("speexdsp",))
def cubeb(build):
    build.cmake(BUILD_TESTS=False, BUILD_TOOLS=False, USE_SANITIZERS=False)


@recipe("zycore-c/trixie")
def zycore(build):
    # Zydis needs only the headers.
    build.library("Zycore", headers=["include/Zycore"], defines=["ZYCORE_STATIC_BUILD"])


@recipe("zydis/bookworm", needs=("zycore",))
def zydis(build):
    build.library("Zydis", sources=["src/*.c"], include_dirs=["src"], headers=["include/Zydis"],
                  defines=["ZYDIS_STATIC_BUILD", "ZYCORE_STATIC_BUILD"])

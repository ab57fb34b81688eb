// Data of the built-in exclusion lists. Kept as static arrays so that every caller sees the
// same order and the defaults can be rebuilt on each request without shared mutable state.
#include "indexing/exclusion_presets.h"

#include <array>

namespace quillet {

namespace {

using namespace std::string_view_literals;

// Holds the pattern tables behind the built-in exclusion lists and hands them out as one
// read-only, ordered view. Each ecosystem has an array of folder patterns and, where needed, one
// of file patterns; PRESETS ties them to an id, display text and a default state, and the accessor
// at the end exposes PRESETS without copying. The definitions store spans and string views rather
// than owning text, so the arrays must keep static storage. Nothing is normalised here: the code
// in exclusion_rules.cpp adds a trailing slash to folder patterns and matches without regard to
// letter case.
constexpr std::array VCS_OS_FOLDERS = {".git"sv, ".hg"sv, ".svn"sv};
constexpr std::array VCS_OS_FILES = {".DS_Store"sv, "Thumbs.db"sv, "desktop.ini"sv};
constexpr std::array JAVASCRIPT_FOLDERS = {
    "node_modules"sv, ".npm"sv,          ".pnpm-store"sv, "**/.yarn/cache"sv,
    ".next"sv,        ".nuxt"sv,         ".svelte-kit"sv, "**/.angular/cache"sv,
    ".turbo"sv,       ".parcel-cache"sv, ".nyc_output"sv};
constexpr std::array JAVASCRIPT_FILES = {"*.tsbuildinfo"sv};
constexpr std::array PYTHON_FOLDERS = {"__pycache__"sv,   ".venv"sv,       ".tox"sv,       ".nox"sv,
                                       ".pytest_cache"sv, ".mypy_cache"sv, ".ruff_cache"sv};
constexpr std::array PYTHON_FILES = {"*.pyc"sv, "*.pyo"sv};
constexpr std::array RUST_FOLDERS = {"target"sv};
constexpr std::array JVM_FOLDERS = {".gradle"sv, ".kotlin"sv};
constexpr std::array JVM_FILES = {"*.class"sv};
// These are plain names, so once the list is enabled "bin" becomes "bin/" and covers a folder of
// that name at any depth, for example tools/bin. That reach is why the list starts disabled.
constexpr std::array DOTNET_FOLDERS = {".vs"sv, "bin"sv, "obj"sv, "packages"sv};
constexpr std::array DOTNET_FILES = {"*.user"sv, "*.suo"sv};
constexpr std::array PHP_FOLDERS = {"vendor"sv, ".phpunit.cache"sv};
constexpr std::array PHP_FILES = {".phpunit.result.cache"sv};
// Only the bundle folder inside vendor is named, which lets this list be on by default while the
// lists holding the bare name "vendor" stay off.
constexpr std::array RUBY_FOLDERS = {".bundle"sv, "**/vendor/bundle"sv, ".yardoc"sv};
constexpr std::array FLUTTER_FOLDERS = {".dart_tool"sv, ".pub-cache"sv, ".pub"sv,
                                        "**/flutter/ephemeral"sv};
constexpr std::array FLUTTER_FILES = {".flutter-plugins"sv, ".flutter-plugins-dependencies"sv};
constexpr std::array CPP_FOLDERS = {"CMakeFiles"sv, "cmake-build-*"sv, ".cxx"sv};
constexpr std::array CPP_FILES = {"CMakeCache.txt"sv, "*.o"sv, "*.obj"sv, "*.pch"sv, "*.gch"sv};
constexpr std::array SWIFT_FOLDERS = {".build"sv, "DerivedData"sv, "xcuserdata"sv};
// The PHP list carries the same "vendor" pattern. With both lists enabled, switching one off
// leaves vendor folders excluded through the other.
constexpr std::array GO_FOLDERS = {"vendor"sv};
constexpr std::array GO_FILES = {"*.test"sv};
// The leading slash anchors each name to the project root: "/Library" covers Library at the top
// but not src/Library. Dropping the slash would widen the rule to every depth.
constexpr std::array UNITY_FOLDERS = {"/Library"sv, "/Temp"sv, "/Obj"sv, "/Logs"sv};
constexpr std::array UNREAL_FOLDERS = {"DerivedDataCache"sv, "Intermediate"sv, "Binaries"sv,
                                       "Saved"sv};
// Unlike the Unity entry, "library" has no leading slash, so it applies at any depth, and because
// matching ignores case it covers Library as well.
constexpr std::array BUILD_OUTPUT_FOLDERS = {"dist"sv, "build"sv, "out"sv, "coverage"sv,
                                             "library"sv};
constexpr std::array PRIVATE_FOLDERS = {"Secure"sv};
// An empty span for lists without file patterns. Passing it explicitly shows that the gap is
// intended, and adding its patterns to a rule set adds nothing.
constexpr std::span<const std::string_view> NONE;

// Short names that keep the table below readable; they carry the default state of a list, not a
// user's current choice.
constexpr auto ON = PresetState::enabled;
constexpr auto OFF = PresetState::disabled;

// The order here is the order callers see. Fields are filled by position, and the two pattern
// spans share one type, so swapping them would still compile: file globs such as "*.pyc" would
// then be treated as folder patterns. Ids need to stay distinct and non-blank, since settings
// validation refuses lists that repeat an id or leave it empty.
const std::array PRESETS = {
    ExclusionPresetDefinition{"vcs-os", "Version control and operating systems",
                              "Repository internals and operating-system metadata.", ON,
                              VCS_OS_FOLDERS, VCS_OS_FILES},
    ExclusionPresetDefinition{"javascript", "JavaScript / TypeScript",
                              "Installed dependencies and framework caches; source and "
                              "lockfiles remain searchable.",
                              ON, JAVASCRIPT_FOLDERS, JAVASCRIPT_FILES},
    ExclusionPresetDefinition{"python", "Python",
                              "Virtual environments, bytecode and test/type-checker caches.", ON,
                              PYTHON_FOLDERS, PYTHON_FILES},
    ExclusionPresetDefinition{"rust", "Rust / Cargo outputs",
                              "Cargo output. Optional because a folder named target can contain "
                              "source in other projects.",
                              OFF, RUST_FOLDERS, NONE},
    ExclusionPresetDefinition{"jvm", "Java / Kotlin / Gradle",
                              "Gradle/Kotlin caches and compiled classes. Build/target are in "
                              "the optional build-output list.",
                              ON, JVM_FOLDERS, JVM_FILES},
    ExclusionPresetDefinition{"dotnet", ".NET / Visual Studio",
                              "Optional .NET output and package folders; these names may hold "
                              "source in other ecosystems.",
                              OFF, DOTNET_FOLDERS, DOTNET_FILES},
    ExclusionPresetDefinition{"php", "PHP / Composer",
                              "Optional Composer dependencies and PHPUnit cache. Vendor may "
                              "include maintained source.",
                              OFF, PHP_FOLDERS, PHP_FILES},
    ExclusionPresetDefinition{"ruby", "Ruby / Bundler",
                              "Bundler state, installed bundle and generated documentation "
                              "cache.",
                              ON, RUBY_FOLDERS, NONE},
    ExclusionPresetDefinition{"flutter", "Dart / Flutter",
                              "Dart tooling and generated Flutter state. lib and packages are "
                              "deliberately included.",
                              ON, FLUTTER_FOLDERS, FLUTTER_FILES},
    ExclusionPresetDefinition{"cpp", "C / C++ / CMake", "CMake caches and compiler intermediates.",
                              ON, CPP_FOLDERS, CPP_FILES},
    ExclusionPresetDefinition{"swift", "Swift / Xcode",
                              "Swift package builds and per-user Xcode caches.", ON, SWIFT_FOLDERS,
                              NONE},
    ExclusionPresetDefinition{"go", "Go dependencies",
                              "Optional vendored modules and test executables. Go source and "
                              "module lockfiles remain included.",
                              OFF, GO_FOLDERS, GO_FILES},
    ExclusionPresetDefinition{"unity", "Unity generated folders",
                              "Enable only when these project-root folders are generated Unity "
                              "data. Library elsewhere may be source.",
                              OFF, UNITY_FOLDERS, NONE},
    ExclusionPresetDefinition{"unreal", "Unreal generated folders",
                              "Optional Unreal outputs and caches; Saved may contain work you "
                              "want to search.",
                              OFF, UNREAL_FOLDERS, NONE},
    ExclusionPresetDefinition{"build-output", "General build outputs",
                              "Broad names are opt-in: existing archives, libraries and "
                              "deployment files may be important.",
                              OFF, BUILD_OUTPUT_FOLDERS, NONE},
    ExclusionPresetDefinition{"private", "Private workspace folders",
                              "Preserves the workspace's existing exclusion of Secure folders. "
                              "Sensitive file contents are never indexed.",
                              ON, PRIVATE_FOLDERS, NONE},
};

}  // namespace

// The array converts to a span over the static table, so a call allocates nothing and callers can
// read the definitions but not alter them.
std::span<const ExclusionPresetDefinition> builtin_exclusion_preset_definitions() {
    return PRESETS;
}

}  // namespace quillet

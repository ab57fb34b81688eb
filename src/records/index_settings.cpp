// The sixteen built-in exclusion presets and the settings fingerprint. The presets' order and
// enabled flags are fixed: the default settings, and so every default fingerprint, depend on them.
#include "records/index_settings.h"

#include "base/hash.h"

namespace quillet {

// The three texts are copied into owned strings, so the views need to live only for the call; the
// pattern lists are taken by value and moved on. Either list may be empty. The designated
// initializers must stay in the member order of ExclusionProfile, or the code does not compile.
ExclusionProfile exclusion_preset(std::string_view id, std::string_view name,
                                  std::string_view description, bool enabled,
                                  std::vector<std::string> folder_patterns,
                                  std::vector<std::string> file_patterns) {
    return ExclusionProfile{
        .id = std::string(id),
        .name = std::string(name),
        .description = std::string(description),
        .enabled = enabled,
        .folder_patterns = std::move(folder_patterns),
        .file_patterns = std::move(file_patterns),
    };
}

// Builds a fresh value on each call, so a caller may change its copy without affecting later
// defaults.
IndexSettings builtin_exclusion_presets() {
    constexpr bool ON = true;
    constexpr bool OFF = false;
    std::vector<ExclusionProfile> presets;
    // Matches the number of push_back calls below, so the vector never regrows; a further preset
    // would still work, at the cost of a reallocation.
    presets.reserve(16);
    presets.push_back(exclusion_preset("vcs-os", "Version control and operating systems",
                                       "Repository internals and operating-system metadata.", ON,
                                       {".git", ".hg", ".svn"},
                                       {".DS_Store", "Thumbs.db", "desktop.ini"}));
    presets.push_back(exclusion_preset(
        "javascript", "JavaScript / TypeScript",
        "Installed dependencies and framework caches; source and lockfiles remain searchable.", ON,
        {"node_modules", ".npm", ".pnpm-store", "**/.yarn/cache", ".next", ".nuxt", ".svelte-kit",
         "**/.angular/cache", ".turbo", ".parcel-cache", ".nyc_output"},
        {"*.tsbuildinfo"}));
    presets.push_back(exclusion_preset(
        "python", "Python", "Virtual environments, bytecode and test/type-checker caches.", ON,
        {"__pycache__", ".venv", ".tox", ".nox", ".pytest_cache", ".mypy_cache", ".ruff_cache"},
        {"*.pyc", "*.pyo"}));
    // Off by default because the bare name "target" is common outside Cargo. Of all the presets,
    // this is the one that lists it.
    presets.push_back(exclusion_preset(
        "rust", "Rust / Cargo outputs",
        "Cargo output. Optional because a folder named target can contain source in other "
        "projects.",
        OFF, {"target"}, {}));
    presets.push_back(exclusion_preset("jvm", "Java / Kotlin / Gradle",
                                       "Gradle/Kotlin caches and compiled classes. Build/target "
                                       "are in the optional build-output list.",
                                       ON, {".gradle", ".kotlin"}, {"*.class"}));
    presets.push_back(exclusion_preset(
        "dotnet", ".NET / Visual Studio",
        "Optional .NET output and package folders; these names may hold source in other "
        "ecosystems.",
        OFF, {".vs", "bin", "obj", "packages"}, {"*.user", "*.suo"}));
    presets.push_back(exclusion_preset(
        "php", "PHP / Composer",
        "Optional Composer dependencies and PHPUnit cache. Vendor may include maintained source.",
        OFF, {"vendor", ".phpunit.cache"}, {".phpunit.result.cache"}));
    presets.push_back(
        exclusion_preset("ruby", "Ruby / Bundler",
                         "Bundler state, installed bundle and generated documentation cache.", ON,
                         {".bundle", "**/vendor/bundle", ".yardoc"}, {}));
    presets.push_back(exclusion_preset(
        "flutter", "Dart / Flutter",
        "Dart tooling and generated Flutter state. lib and packages are deliberately included.", ON,
        {".dart_tool", ".pub-cache", ".pub", "**/flutter/ephemeral"},
        {".flutter-plugins", ".flutter-plugins-dependencies"}));
    // The wildcard in "cmake-build-*" covers one folder per configuration, such as
    // cmake-build-debug. The folder and file lists are separate: "*.obj" here is a file pattern,
    // while "obj" in the .NET preset is a folder pattern.
    presets.push_back(exclusion_preset("cpp", "C / C++ / CMake",
                                       "CMake caches and compiler intermediates.", ON,
                                       {"CMakeFiles", "cmake-build-*", ".cxx"},
                                       {"CMakeCache.txt", "*.o", "*.obj", "*.pch", "*.gch"}));
    presets.push_back(exclusion_preset("swift", "Swift / Xcode",
                                       "Swift package builds and per-user Xcode caches.", ON,
                                       {".build", "DerivedData", "xcuserdata"}, {}));
    presets.push_back(exclusion_preset(
        "go", "Go dependencies",
        "Optional vendored modules and test executables. Go source and module lockfiles remain "
        "included.",
        OFF, {"vendor"}, {"*.test"}));
    // The leading slash ties each name to the project root, which the description relies on.
    // Without it, "Library" or "Temp" would be meant at any depth.
    presets.push_back(exclusion_preset(
        "unity", "Unity generated folders",
        "Enable only when these project-root folders are generated Unity data. Library elsewhere "
        "may be source.",
        OFF, {"/Library", "/Temp", "/Obj", "/Logs"}, {}));
    presets.push_back(exclusion_preset(
        "unreal", "Unreal generated folders",
        "Optional Unreal outputs and caches; Saved may contain work you want to search.", OFF,
        {"DerivedDataCache", "Intermediate", "Binaries", "Saved"}, {}));
    // These bare names are not tied to the root, unlike the Unity ones, and "library" is spelled
    // in lower case here but "/Library" there, so the two are distinct entries.
    presets.push_back(exclusion_preset(
        "build-output", "General build outputs",
        "Broad names are opt-in: existing archives, libraries and deployment files may be "
        "important.",
        OFF, {"dist", "build", "out", "coverage", "library"}, {}));
    presets.push_back(exclusion_preset(
        "private", "Private workspace folders",
        "Preserves the workspace's existing exclusion of Secure folders. Sensitive file contents "
        "are never indexed.",
        ON, {"Secure"}, {}));
    // The top-level pattern lists start empty, so by default every listed pattern comes from a
    // preset, and a preset's patterns can be switched off together through its enabled flag.
    return IndexSettings{
        .follow_gitignore = true,
        .profiles = std::move(presets),
        .folder_patterns = {},
        .file_patterns = {},
    };
}

// Vector equality compares lengths and then elements by position, so the same profiles in another
// order count as different. Two empty lists are equal.
bool exclusion_profiles_equal(const std::vector<ExclusionProfile>& left,
                              const std::vector<ExclusionProfile>& right) {
    return left == right;
}

// Hashes the compact JSON, so whatever that form writes takes part, including list order: file
// patterns "*.o", "*.obj" and the same two swapped give different fingerprints even though they
// name the same files. Rewording any text that is written, or changing how the record is
// serialized, also changes the result. Equal settings give equal text and so the same fingerprint.
std::string index_settings_fingerprint(const IndexSettings& settings) {
    return sha256_hex(json::write_json(settings));
}

}  // namespace quillet

// The synthetic library generator. See synthetic_library.h.
#include "synthetic_library.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace quillet::bench {

namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    // Every call moves the one shared state, so adding, dropping or reordering a draw anywhere in
    // the generator changes all the files written after it.
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1 and uses one draw; bound must not be 0.
    uint64_t below(uint64_t bound) { return next() % bound; }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
    // stays below 1.
    double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53); }

private:
    uint64_t m_state;
};

// The order matters: text_of_size favours low indices, so the 13 real words must come first. The
// rest are invented from two to four syllables; repeats among them are kept.
std::vector<std::string> make_vocabulary(Random& random) {
    static const char* const SYLLABLES[] = {"ka",  "lo", "mi",  "ner", "tas", "vo", "pri", "den",
                                            "sul", "fa", "ric", "ton", "bel", "mu", "gra", "shi",
                                            "el",  "or", "an",  "qui", "ze",  "wy", "hal", "port"};
    std::vector<std::string> words = {"the",    "of",    "and",      "a",      "to",
                                      "in",     "is",    "report",   "budget", "meeting",
                                      "client", "draft", COMMON_WORD};
    while (words.size() < 4000) {
        std::string word;
        uint64_t pieces = 2 + random.below(3);
        for (uint64_t i = 0; i < pieces; ++i)
            word += SYLLABLES[random.below(std::size(SYLLABLES))];
        words.push_back(word);
    }
    return words;
}

std::string text_of_size(Random& random, const std::vector<std::string>& words, size_t size,
                         bool rare) {
    std::string text;
    // Room for the overshoot: the last word and its separator can pass `size` by 16 bytes, and the
    // rare line adds 13, so the text is not reallocated.
    text.reserve(size + 32);
    text += "# ";
    // The heading puts COMMON_WORD into every generated text, whatever words are drawn below.
    text += COMMON_WORD;
    text += " notes\n";
    size_t line = 0;
    while (text.size() < size) {
        // Skewed choice: low indices (common words) far more often than high ones.
        double u = random.unit();
        // The cube does the skewing: u = 0.5 gives 4000 * 0.125 = index 500, so half of the words
        // come from the first eighth of the list, and about 15 % from the 13 real words.
        auto index = static_cast<size_t>(static_cast<double>(words.size()) * u * u * u);
        const std::string& word = words[std::min(index, words.size() - 1)];
        text += word;
        line += word.size() + 1;
        // Checked after the word is added, so a line may run past 72: at 70, a word of 7 letters
        // makes 78 and then the line breaks.
        if (line > 72) {
            text += '\n';
            line = 0;
        } else {
            text += ' ';
        }
    }
    if (rare)
        text += std::string("\n") + RARE_WORD + "\n";
    return text;
}

// Binary mode keeps the bytes as they are, so the size on disk agrees with the total kept by the
// caller.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// One random stream feeds the vocabulary, then the files in index order, then the awkward names.
// shape.projects must be at least 1 when files are asked for, since it is the divisor below.
GeneratedLibrary generate_library(const std::string& source, const LibraryShape& shape) {
    Random random(shape.seed);
    std::vector<std::string> words = make_vocabulary(random);
    GeneratedLibrary library;
    library.source = source;
    for (uint32_t p = 0; p < shape.projects; ++p)
        library.project_names.push_back("project-" + std::to_string(p));

    static const char* const TEXT_EXTENSIONS[] = {"md", "txt", "py", "json", "ts", "csv"};
    for (uint64_t i = 0; i < shape.files; ++i) {
        // Deals the files out in turn: 20,000 files over 8 projects give 2,500 each.
        const std::string& project = library.project_names[i % shape.projects];
        std::filesystem::path folder = std::filesystem::path(source) / project;
        // Shares in a thousand: 20 dependencies, 10 git objects, 15 images, 1 large log, and 954
        // ordinary text files. Each name carries i, so files cannot overwrite each other.
        uint64_t kind = random.below(1000);
        std::string bytes;
        std::string name;
        if (kind < 20) {
            // Installed dependencies: left out by the default exclusion lists.
            folder /= "node_modules/pkg" + std::to_string(random.below(40));
            name = "index" + std::to_string(i) + ".js";
            bytes = text_of_size(random, words, 300 + random.below(1500), false);
        } else if (kind < 30) {
            folder /= ".git/objects/" + std::to_string(random.below(16));
            name = "obj" + std::to_string(i);
            bytes = std::string(200 + random.below(400), 'x');
        } else {
            // One to four levels of folders, with six possible names at the top and eight below.
            uint64_t depth = 1 + random.below(4);
            for (uint64_t d = 0; d < depth; ++d)
                folder /= "sec" + std::to_string(random.below(d == 0 ? 6 : 8));
            if (kind < 45) {
                name = "image" + std::to_string(i) + ".png";
                bytes.resize(1000 + random.below(20'000));
                for (auto& byte : bytes)
                    byte = static_cast<char>(random.below(256));
            } else if (kind < 46) {
                name = "export" + std::to_string(i) + ".log";
                bytes = text_of_size(random, words, 560'000, false);
            } else {
                // 65 % of the texts have 200 to 1,499 bytes, 28 % up to 7,999 and 7 % up to
                // 39,999.
                uint64_t size_class = random.below(100);
                size_t size = size_class < 65   ? 200 + random.below(1300)
                              : size_class < 93 ? 1500 + random.below(6500)
                                                : 8000 + random.below(32'000);
                name = "file" + std::to_string(i) + "." +
                       TEXT_EXTENSIONS[random.below(std::size(TEXT_EXTENSIONS))];
                // Depends on the index alone and takes no draw. Among 100,000 files it picks at
                // most five (7, 20018, 40029, 60040, 80051), fewer when one of them is not an
                // ordinary text.
                bool rare = i % 20'011 == 7;
                bytes = text_of_size(random, words, size, rare);
                // The first text file is taken at once, so the list is not empty if there is one;
                // later ones have a chance of 1 in 100 until there are 16. The draw is skipped
                // once the list is full, so changing 16 also changes later files.
                if (library.sample_files.empty() ||
                    (library.sample_files.size() < 16 && random.below(100) == 0))
                    library.sample_files.push_back((folder / name).string());
            }
        }
        library.bytes += bytes.size();
        write_file(folder / name, bytes);
    }
    // Names that fold differently under the different case rules, LIKE metacharacters and
    // paths equal but for case, each in the first two projects with the same text, so that
    // comparisons of search methods meet them and ties between projects.
    static const char* const AWKWARD_NAMES[] = {
        "Stra\u00dfe.md",
        "STRASSE.txt",
        "\u03a3\u0399\u03a3\u03a5\u03a6\u039f\u03a3 notes.md",
        "\u0130stanbul.md",
        "Kelvin-\u212a.txt",
        "caf\u00e9/Menu.md",
        "cafe\u0301.md",
        "100%_done!.md",
        "a_b.txt",
        "a%b.txt",
        "Docs/A.md",
        "docs/a.md",
        "Sec1/Project Plan.md",
        "sec1/project plan.md"};
    // These 14 names come on top of shape.files: 28 more files with two or more projects, 14 with
    // one. The text is made outside the inner loop, which is what gives both projects equal bytes.
    for (size_t i = 0; i < std::size(AWKWARD_NAMES); ++i) {
        std::string bytes = text_of_size(random, words, 400, false);
        for (size_t p = 0; p < std::min<size_t>(2, library.project_names.size()); ++p) {
            library.bytes += bytes.size();
            write_file(std::filesystem::path(source) / library.project_names[p] / "awkward" /
                           AWKWARD_NAMES[i],
                       bytes);
        }
    }
    return library;
}

}  // namespace quillet::bench

/*
 * Gives a test a uniquely named folder for as long as a TempFolder lives, with helpers to build
 * paths, list names, and read and write files. The constructor creates the folder and the
 * destructor deletes it with its contents.
 */
#pragma once
// A folder of its own under the system's temporary folder for one test,
// removed with everything in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelmaro-codecs-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable and holds the real
        // name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "no temporary folder";
        m_dir = pattern;
    }
    ~TempFolder()
    {
        // With an error code remove_all reports failure without throwing a filesystem error out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // A copy would delete the same folder a second time, while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // The names in the folder: a save leaves no temporary file behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::uint8_t> Read(const std::string& path)
    {
        // A file that cannot be opened reads as empty.
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    }

    static void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

private:
    std::filesystem::path m_dir;
};

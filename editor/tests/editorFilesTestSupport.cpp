/*
 * Gives the editor file tests a temporary home, one numbered folder per Folder object that is
 * created on construction and removed on destruction, helpers that read and write whole files as
 * bytes or text, and an Engine that talks to a host answering only the version query. Engine reads
 * and writes the program block's float values by raw byte offset.
 */
#include "editorFilesTestSupport.h"

#include "engine/ProgramBlock.h"
#include "tools/tests/TemporaryHomeEnvironment.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace edfiles {

namespace {

std::string home;

const auto *registered = ::testing::AddGlobalTestEnvironment(new qtest::TemporaryHomeEnvironment("quorix-editor", home));

intptr_t quietHost(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    // Reports host version 2400 and answers 0 to every other opcode.
    return opcode == audioMasterVersion ? 2400 : 0;
}

int folders = 0;

} // namespace

// The counter gives each Folder its own name under home: the first is files1, the second files2.
Folder::Folder() : path(home + "/files" + std::to_string(++folders)) { std::filesystem::create_directories(path); }

Folder::~Folder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<uint8_t> readBytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string &file, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::string readText(const std::string &file)
{
    const std::vector<uint8_t> bytes = readBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

Engine::Engine() : Quorix(quietHost) {}

float Engine::valueAt(int32_t index) const
{
    float value;
    // Value index is at byte offset values + 4 * index, so index 2 covers bytes 8 to 11; the bytes
    // are copied rather than read through a cast pointer.
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(&programBlock) + offsetof(ProgramBlock, values) + 4 * index,
                sizeof value);
    return value;
}

void Engine::setValueAt(int32_t index, float value)
{
    std::memcpy(reinterpret_cast<uint8_t *>(&programBlock) + offsetof(ProgramBlock, values) + 4 * index, &value,
                sizeof value);
}

std::vector<float> Engine::valuesAt(int32_t first, int32_t count) const
{
    std::vector<float> values;
    for (int32_t i = 0; i < count; ++i)
        values.push_back(valueAt(first + i));
    return values;
}

} // namespace edfiles

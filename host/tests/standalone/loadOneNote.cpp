// A host of its own, apart from quorix-host and the project's libraries: loads a plug-in module with the
// system's own loader, makes one instance through VSTPluginMain and writes what a host learns of it,
// then plays one note into a float WAV file. Run on Linux and on Windows, its outputs must be the same.
//   quorix-load-one-note PLUGIN OUT-PREFIX
//   writes OUT-PREFIX.txt (identity, pins, parameters), OUT-PREFIX.chunk (the state chunk) and
//   OUT-PREFIX.wav (middle C for half a second at 48 kHz, and its release)
#include "host/vst24abi.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers only audioMasterVersion, with 2400 for VST 2.4; every other request from the plug-in
// gets 0, so it sees a host that offers nothing further.
intptr_t host(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

using Entry = AEffect *(*)(audioMasterCallback);

Entry findEntry(const char *path)
{
#ifdef _WIN32
    // The path arrives as UTF-8; n counts the wide characters including the terminator, and a
    // failed conversion leaves a one-character buffer holding an empty name.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    HMODULE module = LoadLibraryW(wide.c_str());
    if (!module)
        return nullptr;
    // GetProcAddress returns a function pointer of its own type; the cast through void* turns it
    // into Entry. A null result means the module has no VSTPluginMain.
    return reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(module, "VSTPluginMain")));
#else
    // RTLD_NOW resolves every symbol of the module at load, so an unresolved one fails here;
    // RTLD_LOCAL keeps its symbols out of the lookup for modules loaded later.
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain")) : nullptr;
#endif
}

// The buffer is zero-filled, so a plug-in that writes nothing yields an empty string; the result
// ends at the first NUL the plug-in writes.
std::string text(AEffect *e, int32_t opcode, int32_t index = 0)
{
    char buffer[256] = {};
    e->dispatcher(e, opcode, index, 0, buffer, 0.0f);
    return buffer;
}

void put32(std::FILE *f, uint32_t v)
{
    // Bytes go least significant first, so the file is little-endian as RIFF requires, whatever
    // the machine's own byte order.
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE *f, uint32_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// A plain RIFF/WAVE file of 32-bit float stereo frames.
bool writeWav(const std::string &path, const std::vector<float> &interleaved, uint32_t rate)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t bytes = uint32_t(interleaved.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header and body
    // (8 + 16) and the data header (8), 36 in all, plus the samples.
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    // Format tag 3 is IEEE float; then 2 channels, the rate, bytes per second (rate × 2 channels ×
    // 4 bytes, 384000 at 48 kHz), 8 bytes per frame and 32 bits per sample.
    put16(f, 3);
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 8);
    put16(f, 8);
    put16(f, 32);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (float v : interleaved) {
        uint32_t bits;
        // The float's bit pattern is copied into an integer so put32 writes it little-endian too.
        std::memcpy(&bits, &v, 4);
        put32(f, bits);
    }
    // A failed close counts as a failed write.
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorix-load-one-note PLUGIN OUT-PREFIX\n");
        return 2;
    }
    const std::string prefix = argv[2];
    Entry entry = findEntry(argv[1]);
    if (!entry) {
        std::fprintf(stderr, "%s: no module with VSTPluginMain\n", argv[1]);
        return 1;
    }
    AEffect *e = entry(&host);
    if (!e || e->magic != kEffectMagic) {
        std::fprintf(stderr, "no instance\n");
        return 1;
    }
    // Opened first, then told the rate and block size, then switched on; processReplacing is
    // called only after effMainsChanged with 1.
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    const uint32_t rate = 48000;
    const int32_t block = 480;
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, float(rate));
    e->dispatcher(e, effSetBlockSize, 0, block, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);

    std::FILE *info = std::fopen((prefix + ".txt").c_str(), "wb");
    if (!info)
        return 1;
    std::fprintf(info, "effect %s\nvendor %s\nproduct %s\nvendor version %ld\nvst version %ld\n",
                 text(e, effGetEffectName).c_str(), text(e, effGetVendorString).c_str(),
                 text(e, effGetProductString).c_str(), long(e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0)),
                 long(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0)));
    // The editor bit is cleared from the printed flags, so the file does not depend on it.
    std::fprintf(info, "id %08X version %d flags %X (editor aside) inputs %d outputs %d programs %d parameters %d\n",
                 unsigned(e->uniqueID), e->version, unsigned(e->flags & ~effFlagsHasEditor), e->numInputs,
                 e->numOutputs, e->numPrograms, e->numParams);
    for (int32_t i = 0; i < e->numOutputs; ++i) {
        VstPinProperties pin{};
        e->dispatcher(e, effGetOutputProperties, i, 0, &pin, 0.0f);
        std::fprintf(info, "output %d %s %X\n", i, pin.label, unsigned(pin.flags));
    }
    for (int32_t i = 0; i < e->numParams; ++i)
        std::fprintf(info, "parameter %d %s = %s %s (%.9g)\n", i, text(e, effGetParamName, i).c_str(),
                     text(e, effGetParamDisplay, i).c_str(), text(e, effGetParamLabel, i).c_str(),
                     double(e->getParameter(e, i)));
    std::fclose(info);

    void *chunk = nullptr;
    // Index 0 asks for the bank's chunk; the plug-in keeps the memory and only its pointer lands
    // in chunk. With no chunk the .chunk file is still made, empty.
    const intptr_t chunkSize = e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0.0f);
    if (std::FILE *f = std::fopen((prefix + ".chunk").c_str(), "wb")) {
        if (chunk && chunkSize > 0)
            std::fwrite(chunk, 1, size_t(chunkSize), f);
        std::fclose(f);
    }

    // Middle C at velocity 100 for half a second, then a second of its release.
    std::vector<float> outputs(size_t(e->numOutputs) * block);
    std::vector<float *> channels;
    for (int32_t c = 0; c < e->numOutputs; ++c)
        channels.push_back(outputs.data() + size_t(c) * block);
    std::vector<float> wav;
    // 72000 frames / 480 = 150 blocks of 10 ms: the note-on goes with block 0, the note-off with
    // block 24000 / 480 = 50, and the last 100 blocks hold the release.
    const int32_t blocks = int32_t(rate * 3 / 2) / block;
    for (int32_t b = 0; b < blocks; ++b) {
        if (b == 0 || b == int32_t(rate / 2) / block) {
            VstMidiEvent note{};
            note.type = kVstMidiType;
            note.byteSize = sizeof note;
            // 0x90 and 0x80 are note-on and note-off on MIDI channel 1; key 60 is middle C; the
            // note-off carries velocity 0.
            note.midiData[0] = char(b == 0 ? 0x90 : 0x80);
            note.midiData[1] = 60;
            note.midiData[2] = char(b == 0 ? 100 : 0);
            VstEvents events{};
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<VstEvent *>(&note);
            e->dispatcher(e, effProcessEvents, 0, 0, &events, 0.0f);
        }
        e->processReplacing(e, nullptr, channels.data(), block);
        // Only outputs 0 and 1 are interleaved into the WAV, left then right in each frame.
        for (int32_t i = 0; i < block; ++i) {
            wav.push_back(channels[0][i]);
            wav.push_back(channels[1][i]);
        }
    }
    // Switched off before closing, the reverse of the start-up order.
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return writeWav(prefix + ".wav", wav, rate) ? 0 : 1;
}

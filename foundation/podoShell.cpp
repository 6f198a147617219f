#include "foundation/podoShell.h"

#include "foundation/platform/podoPlatformFile.h"
#include "foundation/platform/podoPlatformShell.h"
#include "foundation/platform/podoPlatformThread.h"
#include "foundation/podoFile.h"
#include "foundation/podoThread.h"
#include "foundation/podoWnd.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace podo {

namespace {

using platform::PathKind;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string narrow(const podoStr &s)
{
    const char *text = s.getNarrow();
    return text ? std::string(text) : std::string();
}

// Index of the last separator that is neither preceded by another separator nor by the drive
// separator, or -1; a root and doubled separators are never cut.
long lastCut(const std::string &path)
{
    for (long i = long(path.size()) - 1; i >= 0; --i) {
        if (!isSeparator(path[size_t(i)]))
            continue;
        if (i > 0 && (isSeparator(path[size_t(i - 1)]) || path[size_t(i - 1)] == ':'))
            continue;
        return i;
    }
    return -1;
}

std::string withSeparator(std::string folder)
{
    if (!folder.empty() && !isSeparator(folder.back()))
        folder += '/';
    return folder;
}

bool makeFolderNarrow(const std::string &path)
{
    long cut = lastCut(path);
    if (cut > 0)
        makeFolderNarrow(path.substr(0, size_t(cut)));
    return platform::createFolder(path);
}

bool deleteFileNarrow(const std::string &path)
{
    PathKind kind = platform::pathKind(path);
    if (kind == PathKind::none || kind == PathKind::folder || platform::isReadOnly(path))
        return false;
    return platform::removeFile(path);
}

bool removeFolderNarrow(const std::string &folder, bool parents, bool subfolders, bool contentsFirst);

bool deleteContentsNarrow(const std::string &folder, bool subfolders)
{
    // A link is never entered: its target's contents are not ours to delete.
    if (platform::pathKind(folder) != PathKind::folder)
        return platform::pathKind(folder) == PathKind::none;
    std::vector<std::string> names;
    if (!platform::listFolder(folder, names))
        return false;
    std::sort(names.begin(), names.end());
    std::string base = withSeparator(folder);
    bool result = true;
    for (const auto &name : names) {
        if (!result)
            break;
        std::string path = base + name;
        if (platform::pathKind(path) == PathKind::folder) {
            if (subfolders)
                result = removeFolderNarrow(path, false, true, true);
        } else {
            result = deleteFileNarrow(path);
        }
    }
    return result;
}

bool removeFolderNarrow(const std::string &folder, bool parents, bool subfolders, bool contentsFirst)
{
    if (platform::pathKind(folder) != PathKind::folder)
        return false; // a file or a link is not a folder to remove
    if (contentsFirst && !deleteContentsNarrow(folder, subfolders))
        return false;
    if (!platform::removeEmptyFolder(folder))
        return false;
    if (parents) {
        std::string path = folder;
        while (!path.empty() && isSeparator(path.back()))
            path.pop_back();
        for (long cut = lastCut(path); cut > 0; cut = lastCut(path)) {
            path.resize(size_t(cut));
            if (path.size() == 2 && path[1] == ':')
                break; // the drive's root
            if (!platform::removeEmptyFolder(path))
                return false; // it still holds something (or cannot go): the climb did not finish
        }
    }
    return true;
}

std::atomic<FileDialogHook> fileDialogHook{nullptr};

bool hasExtension(const std::string &path)
{
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos || dot > slash;
}

} // namespace

bool pathExists(const podoStr &path) { return platform::pathTargetKind(narrow(path)) != PathKind::none; }
bool deleteFile(const podoStr &path) { return deleteFileNarrow(narrow(path)); }

bool moveFile(const podoStr &source, const podoStr &target)
{
    std::string from = narrow(source), to = narrow(target);
    if (platform::pathKind(from) == PathKind::none)
        return false;
    return platform::renamePath(from, to);
}

podoStr followLinks(const podoStr &path)
{
    std::string file;
    if (platform::linkedFile(narrow(path), file) != 0)
        return podoStr();
    return podoStr(file.c_str());
}

bool isRegularFile(const podoStr &path) { return platform::pathTargetKind(narrow(path)) == PathKind::file; }

bool standsForSomething(const podoStr &path)
{
    std::string file;
    if (platform::linkedFile(narrow(path), file) != 0)
        return true; // links in a loop (or one that cannot be read): something is there, not ours to replace
    return platform::pathKind(file) != PathKind::none;
}

uint32_t replaceFile(const podoStr &path, const void *data, size_t size, uint32_t flags,
                     const std::function<bool(const podoStr &file)> &beforeReplacing)
{
    const std::string named = narrow(path);
    std::string file;
    if (const uint32_t error = platform::linkedFile(named, file))
        return error;
    // Only a file is replaced: renamed over, a device node, a pipe or a socket would become a plain file
    // (the system's null device, were the saver allowed), and a folder is not ours to take.
    if (const PathKind kind = platform::pathTargetKind(file); kind == PathKind::folder || kind == PathKind::other)
        return platform::notAFileError(kind == PathKind::folder);
    // The folder of the file is made as a file created for writing makes it; a link's file goes where the
    // link points, and no folders are made for it there.
    if (const long cut = lastCut(file); cut > 0 && file == named)
        makeFolderNarrow(file.substr(0, size_t(cut)));
    const podoStr target(file.c_str());
    // Named per process and write, so that two writers of one file never share a temporary.
    const podoStr temporary = temporaryPathFor(target);
    if (const uint32_t error = platform::createReplacement(narrow(temporary), file))
        return error;
    podoFile out;
    uint32_t error = out.open(temporary, podoFileFlags::write | (flags & podoFileFlags::textStream));
    if (error == 0) {
        if (size > 0 && out.write(data, 1, size) != size)
            error = out.getError() != 0 ? out.getError() : 1;
        const uint32_t closed = out.close(true);
        if (error == 0)
            error = closed;
    }
    if (error == 0 && beforeReplacing && !beforeReplacing(target))
        error = 1;
    if (error == 0 && !platform::renamePath(narrow(temporary), file))
        error = 1;
    if (error != 0) {
        platform::removeFile(narrow(temporary));
        return error;
    }
    // What killed saves of this file left beside it: beside a linked file nothing else would ever find it.
    const long cut = lastCut(file);
    removeStaleTemporaries(podoStr(cut >= 0 ? file.substr(0, size_t(cut) + 1).c_str() : ""),
                           cut >= 0 ? file.substr(size_t(cut) + 1) : file);
    return 0;
}

bool makeFolder(const podoStr &folder) { return makeFolderNarrow(narrow(folder)); }

bool isFolderWritable(const podoStr &folder)
{
    std::string base = narrow(folder);
    if (!base.empty())
        makeFolderNarrow(base);
    // A probe of this process and call alone: one whose name another instance or process is writing or
    // deleting at the same moment is refused on Windows as if the folder were read-only. A probe left
    // by a crash is removed with the other stale temporaries (temporaryPathFor).
    const std::string probe =
        narrow(temporaryPathFor(podoStr((withSeparator(base) + "podo-temp-file-writable").c_str())));
    if (!platform::createEmptyFile(probe))
        return false;
    platform::removeFile(probe);
    return true;
}

std::string temporaryStem(const std::string &name)
{
    // The hiding dot and ".MARK.PID-N.tmp" at its longest: the mark's 16 digits and two numbers of up to 10.
    constexpr size_t longestTail = 1 + 16 + 1 + 10 + 1 + 10 + 4;
    constexpr size_t longestName = 255;
    size_t kept = std::min(name.size(), longestName - 1 - longestTail);
    // A character is at most 4 bytes: back over its continuation bytes only.
    for (int i = 0; i < 3 && kept > 0 && kept < name.size() && (uint8_t(name[kept]) & 0xC0) == 0x80; ++i)
        --kept;
    return name.substr(0, kept);
}

podoStr temporaryPathFor(const podoStr &path)
{
    static std::atomic<uint32_t> written{0};
    const std::string whole = narrow(path);
    size_t start = whole.size();
    while (start > 0 && !isSeparator(whole[start - 1]))
        --start;
    const std::string temporary = whole.substr(0, start) + "." + temporaryStem(whole.substr(start)) + "." +
                                  processMark() + "." + std::to_string(platform::currentProcessId()) + "-" +
                                  std::to_string(written.fetch_add(1) + 1) + ".tmp";
    return podoStr(temporary.c_str());
}

bool parseTemporaryName(const std::string &name, const std::string &ending, TemporaryName &parts)
{
    if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
        return false;
    // From the end, as NAME may hold dots and dashes of its own: N, PID, then MARK.
    const size_t end = name.size() - ending.size();
    const size_t dash = name.rfind('-', end - 1);
    const size_t dot = dash == std::string::npos || dash == 0 ? std::string::npos : name.rfind('.', dash - 1);
    const size_t markDot = dot == std::string::npos || dot == 0 ? std::string::npos : name.rfind('.', dot - 1);
    if (markDot == std::string::npos || markDot == 0)
        return false;
    // A process id of up to 9 digits, and the writer's 32-bit count.
    auto number = [&name](size_t from, size_t to, size_t longest, uint64_t &value) {
        if (to <= from || to - from > longest)
            return false;
        value = 0;
        for (size_t i = from; i < to; ++i) {
            if (name[i] < '0' || name[i] > '9')
                return false;
            value = value * 10 + uint64_t(name[i] - '0');
        }
        return true;
    };
    uint64_t process = 0, count = 0;
    if (!number(dot + 1, dash, 9, process) || !number(dash + 1, end, 10, count) || count > UINT32_MAX)
        return false;
    constexpr size_t markDigits = 16;
    if (dot - markDot - 1 != markDigits)
        return false;
    for (size_t i = markDot + 1; i < dot; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    parts.stem = name.substr(0, markDot);
    parts.mark = name.substr(markDot + 1, markDigits);
    parts.process = static_cast<int64_t>(process);
    parts.count = static_cast<uint32_t>(count);
    return true;
}

namespace {

// The stale temporaries in one folder: every one, or only those of the file named `of`.
void removeStaleTemporariesIn(const std::string &folder, const std::string &of)
{
    std::vector<std::string> names;
    if (!platform::listFolder(folder.empty() ? std::string(".") : folder, names))
        return;
    const std::string stem = of.empty() ? std::string() : temporaryStem(of);
    const std::string &mark = processMark();
    for (const std::string &name : names) {
        // Hidden by a dot before NAME; those written before names carried it are swept as well.
        TemporaryName parts;
        if (name.empty() || !parseTemporaryName(name[0] == '.' ? name.substr(1) : name, ".tmp", parts))
            continue;
        // Only a number counted where this process's is counted says whether its writer is gone: one of
        // another mark, or of none (written before names carried one), may be a living writer's
        // elsewhere (under Wine, in a container, on another machine sharing the folder), and is left.
        if (parts.mark != mark || (!of.empty() && parts.stem != stem))
            continue;
        if (platform::processMayBeRunning(parts.process))
            continue;
        platform::removeFile(withSeparator(folder) + name);
    }
}

} // namespace

void removeStaleTemporaries(const podoStr &folder, const std::string &of)
{
    const std::string base = narrow(folder);
    if (base.empty())
        return;
    removeStaleTemporariesIn(base, of);
    if (!of.empty())
        return;
    std::vector<std::string> names;
    if (!platform::listFolder(base, names))
        return;
    for (const std::string &name : names) {
        const std::string entry = withSeparator(base) + name;
        if (platform::pathKind(entry) != PathKind::link)
            continue;
        std::string file;
        if (platform::linkedFile(entry, file) != 0 || platform::pathKind(file) != PathKind::file)
            continue;
        const long cut = lastCut(file);
        if (cut >= 0)
            removeStaleTemporariesIn(file.substr(0, size_t(cut) + 1), file.substr(size_t(cut) + 1));
    }
}

bool deleteFolderContents(const podoStr &folder, bool includeSubfolders)
{
    return deleteContentsNarrow(narrow(folder), includeSubfolders);
}

bool removeFolder(const podoStr &folder, bool removeEmptiedParents, bool includeSubfolders, bool deleteContentsFirst)
{
    return removeFolderNarrow(narrow(folder), removeEmptiedParents, includeSubfolders, deleteContentsFirst);
}

FileDialogHook setFileDialogHook(FileDialogHook hook) { return fileDialogHook.exchange(hook); }

namespace {
std::atomic<DialogWaitIdle> dialogWaitIdle{nullptr};
} // namespace

DialogWaitIdle setDialogWaitIdle(DialogWaitIdle idle) { return dialogWaitIdle.exchange(idle); }

namespace {
thread_local bool dialogOpen = false; // fileDialog runs on this thread
} // namespace

bool waitingForDialog() { return dialogOpen; }

void idleWhileWaiting()
{
    static thread_local bool busy = false;
    DialogWaitIdle idle = dialogWaitIdle.load();
    if (!idle || busy)
        return;
    busy = true;
    idle();
    busy = false;
}

namespace {

// The request's filter list ("text\0pattern\0...\0\0") as pairs.
std::vector<std::pair<std::string, std::string>> filterPairs(const FileDialogRequest &request)
{
    std::vector<std::string> parts;
    std::string list(request.filter.getNarrow(), size_t(std::max(request.filterLength, 0)));
    for (size_t at = 0; at < list.size() && list[at] != '\0';) {
        size_t end = list.find('\0', at);
        if (end == std::string::npos)
            end = list.size();
        parts.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

std::atomic<bool> toldChooserMissing{false};

// The desktop's chooser: it starts in the initial folder with the proposed name, unless that name
// carries a folder of its own.
bool desktopDialog(const FileDialogRequest &request, podoStr &chosen)
{
    platform::FileChoice choice;
    choice.save = request.save;
    choice.title = narrow(request.title);
    choice.filters = filterPairs(request);
    if (request.save) {
        std::string extension = narrow(request.defaultExtension);
        choice.defaultExtension = extension.empty() || extension[0] != '.' ? extension : extension.substr(1);
    }
    std::string name = narrow(request.fileName);
    choice.proposedPath = platform::isAbsolutePath(name) ? name : narrow(request.initialFolder) + name;
    choice.owner = request.owner ? reinterpret_cast<uintptr_t>(request.owner->handle()) : 0;
    const std::string chooser = platform::fileChooserProgram();
    if (!chooser.empty() && !platform::findProgram(chooser)) {
        // Without the desktop's chooser every dialog would do nothing: say why, once while it is
        // missing.
        if (!toldChooserMissing.exchange(true))
            showError(podoStr("No file dialog program was found."),
                      podoStr("Install zenity to open and save files."), request.title, request.owner);
        return false;
    }
    toldChooserMissing = false;
    std::string path;
    if (!platform::chooseFile(choice, path))
        return false;
    chosen = path.c_str();
    return true;
}

std::string fileName(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool fileDialog(bool save, podoStr &path, const podoStr &initialPath, const podoStr &extension, const podoStr &typeName,
                const podoStr &qualifier, podoWnd *owner)
{
    FileDialogRequest request;
    request.save = save;
    const char *verb = save ? "Export" : "Import";
    std::string ext = narrow(extension), type = narrow(typeName), qual = narrow(qualifier);
    if (qual.empty())
        request.title.format("%s %s", verb, type.c_str());
    else
        request.title.format("%s %s %s", verb, qual.c_str(), type.c_str());
    std::string display = qual.empty() ? type : qual + " " + type;
    std::string filter = display + " (*" + ext + ")" + '\0' + "*" + ext + '\0' + "Any Type (*.*)" + '\0' + "*.*" +
                         '\0' + '\0';
    request.filter.setNarrow(filter.data(), int(filter.size()));
    request.filterLength = int(filter.size());
    std::string initial = narrow(initialPath);
    size_t slash = initial.find_last_of("/\\");
    request.initialFolder = slash == std::string::npos ? "" : initial.substr(0, slash + 1).c_str();
    request.fileName = path;
    request.defaultExtension = extension;
    request.owner = owner;

    // The windows drawn while the dialog is open may run a handler that asks for another: refused.
    if (dialogOpen)
        return false;
    dialogOpen = true;
    struct Closed {
        ~Closed() { dialogOpen = false; }
    } closed;

    FileDialogHook hook = fileDialogHook.load();
    for (;;) {
        podoStr chosen;
        if (!(hook ? hook(request, chosen) : desktopDialog(request, chosen)))
            return false;
        std::string result = narrow(chosen);
        if (result.empty())
            return false;
        if (save && !hasExtension(result) && !ext.empty())
            result += ext[0] == '.' ? ext : "." + ext;
        // The name with its extension is the one that would be overwritten: ask about that one. A "no"
        // shows the dialog again with the name. The system's own save dialog has already asked.
        if (!hook && save && !platform::chooserAsksBeforeReplacing() && platform::pathKind(result) != PathKind::none) {
            std::string question = fileName(result) + " already exists.\nDo you want to replace it?";
            uintptr_t ownerWindow = owner ? reinterpret_cast<uintptr_t>(owner->handle()) : 0;
            int answer = platform::askQuestion(narrow(request.title), question, ownerWindow);
            if (answer < 0)
                return false;
            if (answer == 0) {
                request.fileName = result.c_str();
                continue;
            }
        }
        path = result.c_str();
        return true;
    }
}

namespace {
std::atomic<TextEntryHook> textEntryHook{nullptr};
} // namespace

TextEntryHook setTextEntryHook(TextEntryHook hook) { return textEntryHook.exchange(hook); }

bool askText(const podoStr &title, const podoStr &prompt, podoStr &text, podoWnd *owner)
{
    if (TextEntryHook hook = textEntryHook.load())
        return hook(title, prompt, text);
    std::string answer = narrow(text);
    uintptr_t ownerWindow = owner ? reinterpret_cast<uintptr_t>(owner->handle()) : 0;
    switch (platform::enterText(narrow(title), narrow(prompt), answer, ownerWindow)) {
    case 1:
        text = answer.c_str();
        return true;
    case 0:
        return false;
    default:
        return true;
    }
}

bool shellOpen(const podoStr &pathOrAddress)
{
    std::string text = narrow(pathOrAddress);
    if (text.empty())
        return false;
    auto startsNoCase = [&](const char *prefix) {
        size_t n = std::char_traits<char>::length(prefix);
        if (text.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
                return false;
        return true;
    };
    bool web = startsNoCase("http://") || startsNoCase("https://");
    if (!web) {
        bool hasDrive = text.size() >= 2 && text[1] == ':';
        bool hasFolder = text.find_first_of("/\\") != std::string::npos;
        if ((hasDrive || hasFolder) && platform::pathTargetKind(text) == PathKind::none)
            return false;
    }
    return platform::openDocument(text);
}

} // namespace podo

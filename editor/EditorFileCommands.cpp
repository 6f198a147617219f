/*
 * Runs the editor's file commands: the tuning menu with Scala scale load and save, and load and
 * save of one sequencer lane or a whole channel pattern, either in the engine's own formats or
 * from a Standard MIDI File. Each command asks for a path through the file dialog, starting from
 * the last path stored under its key in the machine registry, and stores the chosen path back
 * before reading or writing. A load first snapshots the channel's sequencer parameters and clears
 * the target steps, then reads the file. If the read fails, the snapshot is written back and the
 * error text for the returned code is shown. If it succeeds, the parameters and the running
 * sequencer are brought into line, and the frame is invalidated.
 */
#include "editor/EditorFileCommands.h"

#include "editor-framework/podoVSTEditor.h"
#include "editor/PatternFiles.h"
#include "editor/ScalaFile.h"
#include "engine/ConfigurationBlock.h"
#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"
#include "engine/Temperaments.h"
#include "engine/Quorix.h"
#include "foundation/podoMenu.h"
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"
#include "gui/CFrame.h"

#include <string>

using namespace qgui;

namespace {

// Title of the error boxes raised by showFailure.
constexpr const char *caption = "Kestrane Quorix";
// Registry keys under which each dialog's last path is kept; loads and saves of the same kind use
// separate keys.
constexpr const char *scalaLoadKey = "Path - Scala Load";
constexpr const char *scalaSaveKey = "Path - Scala Save";
constexpr const char *laneLoadKey = "Path - Pattern Lane Load";
constexpr const char *laneSaveKey = "Path - Pattern Lane Save";
constexpr const char *patternLoadKey = "Path - Pattern Load";
constexpr const char *patternSaveKey = "Path - Pattern Save";

// Ids of the two items of the load menus; any other return from the menu ends the load.
constexpr uint32_t itemFile = 1; // the page's own file type
constexpr uint32_t itemMidi = 2;

// Keeps what follows the last forward or back slash, so C:\kits/a.scl gives "a.scl"; a path with
// no slash comes back whole.
podoStr fileNameOf(const podoStr &path)
{
    const std::string text = path.getNarrow();
    const size_t slash = text.find_last_of("\\/");
    return podoStr((slash == std::string::npos ? text : text.substr(slash + 1)).c_str());
}

// A save proposes the last loaded file's name with its own extension: a MIDI file loaded as a pattern
// must not be offered for overwriting by a pattern.
podoStr saveNameFor(const podoStr &loadedPath, const char *extension)
{
    std::string name = fileNameOf(loadedPath).getNarrow();
    if (name.empty())
        return podoStr();
    // Only a dot after the first character is cut, so "groove.mid" with ".ptn" gives "groove.ptn"
    // while ".mid" gives ".mid.ptn"; an empty name gives an empty proposal.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return podoStr((name + extension).c_str());
}

// Flat parameter index: each channel owns a block of kChannelParameterCount. Within a lane's span,
// as the writers below use it, offset 2s is step s's note, 2s+1 its velocity, 128 the lane-on
// switch and 129 the lane base.
int32_t parameterIndex(int32_t channel, int32_t local) { return channel * engine::kChannelParameterCount + local; }
int32_t laneLocal(int32_t lane, int32_t offset) { return engine::local::FirstLane + engine::local::LaneSpan * lane + offset; }

} // namespace

EditorFileCommands::EditorFileCommands(Quorix *engine, podoVSTEditor *editor) : engine(engine), editor(editor) {}

// Returns an empty path when the registry read fails, so the dialog then starts from an empty
// path.
podoStr EditorFileCommands::remembered(const char *key)
{
    podoStr value;
    if (!engine->readMachineRegistryString(podoStr(key), &value))
        return podoStr();
    return value;
}

void EditorFileCommands::remember(const char *key, const podoStr &path)
{
    engine->writeMachineRegistryString(podoStr(key), path);
}

podoStr EditorFileCommands::askPath(bool save, const podoStr &fileName, const podoStr &startPath, const char *extension,
                                    const char *typeName, const char *product)
{
    // The dialog edits path in place; a cancel yields an empty string, which every caller treats
    // as doing nothing.
    podoStr path = fileName;
    if (!podo::fileDialog(save, path, startPath, podoStr(extension), podoStr(typeName), podoStr(product),
                          editor->getWindow()))
        return podoStr();
    return path;
}

void EditorFileCommands::showFailure(const podoStr &path, int32_t code)
{
    podo::showError(path, podoStr(engine::dataFileErrorText(code)), podoStr(caption), editor->getWindow());
}

// Pops the menu at the bottom-left corner of the rectangle that scaleRect gives for the control
// with the offset pageLeft, and returns the chosen id.
uint32_t EditorFileCommands::trackMenu(podoMenu &menu, CView *control)
{
    CRect r;
    editor->scaleRect(r, control, pageLeft, 0);
    return menu.track(int32_t(r.left), int32_t(r.bottom), false);
}

void EditorFileCommands::redraw()
{
    if (CFrame *frame = editor->getFrame())
        frame->invalid();
}

void EditorFileCommands::showTuningMenu(CView *tuningLabel)
{
    // Needs an open editor with a frame, since the menu and dialogs take the editor's window.
    if (!editor->getFrame() || !editor->isOpen())
        return;
    TuningBlock tuning{};
    engine->getTuningBlock(&tuning);
    const int32_t t = tuning.temperament;
    podoMenu menu(editor->getWindow());
    // Ids 1..8 are the built-in temperaments and 9..16 the user scales 1..8, so id - 1 is the
    // temperament number passed to selectTemperament.
    for (uint32_t i = 0; i < 8; ++i)
        menu.addItem(0, i + 1, podoStr(engine::temperamentNames[i]));
    menu.appendSeparator();
    for (uint32_t n = 1; n <= 8; ++n) {
        podoStr name;
        name.format("User Tuning Scale &%d", int(n));
        menu.addItem(0, 8 + n, name);
    }
    menu.appendSeparator();
    menu.addItem(0, tuningMenuLoadScala, podoStr("&Load Scala scale(.scl) file to User..."));
    menu.addItem(0, tuningMenuSaveScala, podoStr("&Save Scala scale(.scl) file..."));
    // Checks the current tuning: temperament 9 (user scale 2) checks id 10.
    if (t >= 0 && t < 16)
        menu.select(uint32_t(t + 1));
    // Loading a Scala file is enabled only while t is 8 or more, that is, while a user scale is
    // current.
    if (t < 8)
        menu.enable(tuningMenuLoadScala, false);

    const uint32_t id = trackMenu(menu, tuningLabel);
    if (id >= 1 && id <= 16) {
        engine->selectTemperament(int32_t(id) - 1);
        if (onTuningChanged)
            onTuningChanged();
        return;
    }
    if (id != tuningMenuLoadScala && id != tuningMenuSaveScala)
        return;
    // Both directions start from the last loaded path; a load proposes that file's name.
    const bool save = id == tuningMenuSaveScala;
    podoStr start = remembered(scalaLoadKey);
    podoStr name = save ? podoStr() : fileNameOf(start);
    // A save proposes the current temperament's name plus .scl, using name 0 when t is out of
    // range, and starts from the last saved path when one is stored.
    if (save) {
        name.format("%s.scl", engine::temperamentNames[t >= 0 && t < engine::kTemperamentCount ? t : 0]);
        const podoStr saved = remembered(scalaSaveKey);
        if (!saved.isEmpty())
            start = saved;
    }
    const podoStr path = askPath(save, name, start, ".scl", "Scala scale", "");
    if (path.isEmpty())
        return;
    // The path is stored before the file is touched, so it is kept even when the read or write
    // fails.
    remember(save ? scalaSaveKey : scalaLoadKey, path);
    const int32_t code = save ? scalaFile::writeScalaFile(engine, path) : scalaFile::readScalaFile(engine, path);
    if (code != 0) {
        showFailure(path, code);
        return;
    }
    // Only a load changes the tuning, so only a load notifies onTuningChanged.
    if (!save && onTuningChanged)
        onTuningChanged();
}

void EditorFileCommands::saveLaneDialog(int32_t lane)
{
    // Proposes the last loaded lane file's name with .lan. The frame is redrawn even when the
    // dialog is cancelled.
    const podoStr path = askPath(true, saveNameFor(remembered(laneLoadKey), ".lan"), remembered(laneSaveKey), ".lan",
                                 "Lane Pattern", "Quorix");
    if (!path.isEmpty()) {
        remember(laneSaveKey, path);
        const int32_t code = patternFiles::writeLaneFile(engine, path, engine->getCurrentChannel(), lane);
        if (code != 0)
            showFailure(path, code);
    }
    redraw();
}

void EditorFileCommands::savePatternDialog()
{
    const podoStr path = askPath(true, saveNameFor(remembered(patternLoadKey), ".ptn"), remembered(patternSaveKey), ".ptn",
                                 "Sequencer Pattern", "Quorix");
    if (!path.isEmpty()) {
        remember(patternSaveKey, path);
        const int32_t code = patternFiles::writePatternFile(engine, path, engine->getCurrentChannel());
        if (code != 0)
            showFailure(path, code);
    }
    redraw();
}

void EditorFileCommands::clearSteps(int32_t channel, int32_t lane)
{
    for (int32_t l = lane < 0 ? 0 : lane; l <= (lane < 0 ? engine::kSequencerLanes - 1 : lane); ++l)
        for (int32_t s = 0; s < engine::kSequencerSteps; ++s) {
            engine->setParameterValue(parameterIndex(channel, laneLocal(l, 2 * s)), 1.0f);
            engine->setParameterValue(parameterIndex(channel, laneLocal(l, 2 * s + 1)), 0.0f);
        }
}

// Copies the lane that the MIDI import wrote into the engine back into its parameters. Note n is
// stored as (n + 48) × 0.01, so note 12 gives 0.60; base b is stored as b / 132, so 66 gives 0.5.
void EditorFileCommands::takeImportedLane(int32_t channel, int32_t lane)
{
    engine->setParameterValue(parameterIndex(channel, laneLocal(lane, 128)), engine->getLaneOn(channel, lane) ? 1.0f : 0.0f);
    engine->setParameterValue(parameterIndex(channel, laneLocal(lane, 129)), float(engine->getLaneBase(channel, lane)) / 132.0f);
    for (int32_t s = 0; s < engine::kSequencerSteps; ++s) {
        engine->setParameterValue(parameterIndex(channel, laneLocal(lane, 2 * s)),
                                  float(engine->getStepNote(channel, lane, s) + 48) * 0.01f);
        engine->setParameterValue(parameterIndex(channel, laneLocal(lane, 2 * s + 1)),
                                  engine->getStepVelocity(channel, lane, s));
    }
}

// Snapshot of the channel's parameters from SeqOn to LastLane inclusive, in index order, so that
// restoreSequencerValues can write them back by position.
std::vector<float> EditorFileCommands::sequencerValues(int32_t channel)
{
    std::vector<float> values;
    values.reserve(engine::local::LastLane - engine::local::SeqOn + 1);
    for (int32_t id = engine::local::SeqOn; id <= engine::local::LastLane; ++id)
        values.push_back(engine->getParameterValue(parameterIndex(channel, id)));
    return values;
}

void EditorFileCommands::restoreSequencerValues(int32_t channel, const std::vector<float> &values)
{
    for (size_t i = 0; i < values.size(); ++i)
        engine->setParameterValue(parameterIndex(channel, engine::local::SeqOn + int32_t(i)), values[i]);
    // A MIDI import writes the running sequencer directly: take it back from the program.
    engine->applySequencerParameters(channel, true);
}

void EditorFileCommands::loadLaneDialog(int32_t lane, CView *button)
{
    // An out-of-range lane or a closed editor ends the command before any menu is shown.
    if (!editor->isOpen() || lane < 0 || lane >= engine::kSequencerLanes)
        return;
    podoMenu menu(editor->getWindow());
    menu.addItem(0, itemFile, podoStr("&Lane Pattern (.lan)"));
    menu.addItem(0, itemMidi, podoStr("Standard &MIDI File (.mid)"));
    const uint32_t item = trackMenu(menu, button);
    if (item != itemFile && item != itemMidi)
        return;
    const podoStr previous = remembered(laneLoadKey);
    const podoStr path = item == itemFile
                             ? askPath(false, fileNameOf(previous), previous, ".lan", "Lane Pattern", "Quorix")
                             : askPath(false, fileNameOf(previous), previous, ".mid", "Standard MIDI File", "");
    if (path.isEmpty())
        return;
    remember(laneLoadKey, path);
    const int32_t channel = engine->getCurrentChannel();
    // Snapshot taken before clearing, so a failed read leaves the channel's sequencer parameters
    // as they were.
    const std::vector<float> before = sequencerValues(channel);
    // Only the chosen lane's steps are cleared; its on switch, its base and the other lanes keep
    // their values.
    clearSteps(channel, lane);
    const int32_t code = item == itemFile ? patternFiles::readLaneFile(engine, path, channel, lane)
                                          : engine->importPatternMidiFile(path, channel, lane);
    if (code != 0) {
        restoreSequencerValues(channel, before);
        showFailure(path, code);
    } else if (item == itemFile) {
        // After a lane file read, the running sequencer is brought into line with the parameters,
        // as restoreSequencerValues does.
        engine->applySequencerParameters(channel, true);
    } else {
        // A sequence of length L is stored as (L - 1) / 63, so 16 steps gives 15/63 ≈ 0.238.
        takeImportedLane(channel, lane);
        // The import may have lengthened the sequence; the program keeps that length too.
        engine->setParameterValue(parameterIndex(channel, engine::local::SeqLength),
                                  float(engine->getSeqLength(channel) - 1) / 63.0f);
    }
    redraw();
}

void EditorFileCommands::loadPatternDialog(CView *button)
{
    if (!editor->isOpen())
        return;
    podoMenu menu(editor->getWindow());
    menu.addItem(0, itemFile, podoStr("&Sequencer Pattern (.ptn)"));
    menu.addItem(0, itemMidi, podoStr("Standard &MIDI File (.mid)"));
    const uint32_t item = trackMenu(menu, button);
    if (item != itemFile && item != itemMidi)
        return;
    const podoStr previous = remembered(patternLoadKey);
    const podoStr path = item == itemFile
                             ? askPath(false, fileNameOf(previous), previous, ".ptn", "Sequencer Pattern", "Quorix")
                             : askPath(false, fileNameOf(previous), previous, ".mid", "Standard MIDI File", "");
    if (path.isEmpty())
        return;
    remember(patternLoadKey, path);
    const int32_t channel = engine->getCurrentChannel();
    const std::vector<float> before = sequencerValues(channel);
    // A whole pattern load clears every lane of the channel.
    clearSteps(channel, -1);
    const int32_t code = item == itemFile ? patternFiles::readPatternFile(engine, path, channel)
                                          : engine->importPatternMidiFile(path, channel, -1);
    if (code != 0) {
        restoreSequencerValues(channel, before);
        showFailure(path, code);
    } else if (item == itemFile) {
        engine->applySequencerParameters(channel, true);
        engine->applySequencerParameters(channel, false);
    } else {
        // The MIDI import wrote the engine's sequencer directly, so its length, each lane's base
        // and every step go back into the parameters with the encodings of takeImportedLane before
        // they are applied.
        engine->setParameterValue(parameterIndex(channel, engine::local::SeqLength),
                                  float(engine->getSeqLength(channel) - 1) / 63.0f);
        for (int32_t lane = 0; lane < engine::kSequencerLanes; ++lane) {
            engine->setParameterValue(parameterIndex(channel, laneLocal(lane, 129)),
                                      float(engine->getLaneBase(channel, lane)) / 132.0f);
            for (int32_t s = 0; s < engine::kSequencerSteps; ++s) {
                engine->setParameterValue(parameterIndex(channel, laneLocal(lane, 2 * s)),
                                          float(engine->getStepNote(channel, lane, s) + 48) * 0.01f);
                engine->setParameterValue(parameterIndex(channel, laneLocal(lane, 2 * s + 1)),
                                          engine->getStepVelocity(channel, lane, s));
            }
        }
        engine->applySequencerParameters(channel, false);
    }
    redraw();
}

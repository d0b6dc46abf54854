/*
 * Checks the saved state as bytes, as XML and as behaviour. Most tests fill one processor, save
 * it, sometimes edit the saved XML or bytes, restore the result into another processor, and
 * compare parameters, profiles and log lines. Profiles are looked at in two places, in the next
 * save and in the engines, because a restored profile reaches an engine only when a block is
 * processed. Several tests therefore depend on whether prepareToPlay, restore and processInBlocks
 * have run, and in which order.
 */
#include <gtest/gtest.h>

#include "dsp/StateCodec.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"
#include "support/StateHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace teststate;

namespace
{
namespace id = ParameterIDs;

// Non-default values for every kind of parameter (on-grid, so they survive snapping).
void setNonDefaultParameters (BrevaneAudioProcessor& p, float shift = 0.0f)
{
    // shift moves just four of the values, so two processors can hold different but still on-grid
    // settings. With 0.1 the amount becomes 0.47, the gain -6.6, the band 1 frequency 251 and the
    // upper resonance frequency 6010.
    testrun::setParameter (p, id::tarvishAmount, 0.37f + shift);
    testrun::setParameter (p, id::outputGain, -6.5f - shift);
    testrun::setParameter (p, id::nrEnabled, 1.0f);
    testrun::setParameter (p, id::eq1En, 1.0f);
    testrun::setParameter (p, id::eq1Type, 1.0f);
    testrun::setParameter (p, id::eq1Freq, 250.0f + 10.0f * shift);
    testrun::setParameter (p, id::eq2Gain, 4.5f);
    testrun::setParameter (p, id::eq3Q, 2.5f);
    testrun::setParameter (p, id::eq4Freq, 12000.0f);
    testrun::setParameter (p, id::resoEnabled, 1.0f);
    testrun::setParameter (p, id::resoHighFreq, 6000.0f + 100.0f * shift);
    testrun::setParameter (p, id::artifactGuard, 1.0f);
    testrun::setParameter (p, id::noiseTracking, 1.0f);
    testrun::setParameter (p, id::humRemoval, 1.0f);
    testrun::setParameter (p, id::resoTracking, 1.0f);
}

// Collects the values in the order of the parameter table, whatever the order of the elements. A
// parameter without an element adds nothing and a duplicated one adds two entries, so the size of
// the result shows both faults only together with a count of the elements.
std::vector<juce::String> paramValueTexts (const juce::XmlElement& root)
{
    std::vector<juce::String> out;
    for (const auto* pid : ParameterIDs::all())
        for (auto* c : root.getChildWithTagNameIterator ("PARAM"))
            if (c->getStringAttribute ("id") == pid->getParamID())
                out.push_back (c->getStringAttribute ("value"));
    return out;
}

// Counts direct children only; elements nested deeper are not seen.
int countChildren (const juce::XmlElement& root, const char* name)
{
    int n = 0;
    for (auto* c : root.getChildWithTagNameIterator (name))
    {
        juce::ignoreUnused (c);
        ++n;
    }
    return n;
}

// Reads four bytes as a little-endian number on any host. The caller must make sure that offset +
// 4 bytes exist.
juce::uint32 le32 (const juce::MemoryBlock& b, int offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
}
} // namespace

//==============================================================================
TEST (PluginState, FreshSaveHasTheDocumentedLayout)
{
    // prepareToPlay is not called in this test, so the sample rate of 44100.0 expected further
    // down is the one written before any preparation.
    BrevaneAudioProcessor p;
    const auto block = save (p);
    const auto xml = parse (block);
    ASSERT_NE (xml, nullptr);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Pairs a condition with the text printed when it fails, so one loop can report every broken
    // part of the layout instead of stopping at the first.
    struct Check
    {
        const char* what;
        std::function<bool()> holds;
    };
    // The lambdas hold references to the block, the byte pointer and the XML, and run in the loop
    // below while these still exist. The 9 bytes outside the length field are 4 of magic, 4 of
    // length and the closing zero. The 32 children are 30 parameters plus two profiles, which is
    // why the profiles are looked up from the end.
    const std::vector<Check> checks {
        { "magic VC2!", [&] { return block.getSize() > 8 && std::memcmp (bytes, "VC2!", 4) == 0; } },
        { "length = size - 9", [&] { return le32 (block, 4) == block.getSize() - 9; } },
        { "trailing zero byte", [&] { return bytes[block.getSize() - 1] == 0; } },
        { "XML declaration, one line", [&] {
              const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) le32 (block, 4));
              return text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters ")
                     && ! text.containsAnyOf ("\r\n"); } },
        { "root Parameters", [&] { return xml->hasTagName ("Parameters"); } },
        { "stateVersion 1 is the only root attribute", [&] {
              return xml->getNumAttributes() == 1 && xml->getStringAttribute ("stateVersion") == "1"; } },
        { "30 PARAM children, one per parameter", [&] {
              return countChildren (*xml, "PARAM") == 30 && paramValueTexts (*xml).size() == 30; } },
        { "profiles are the last two children, L then R", [&] {
              const int n = xml->getNumChildElements();
              return n == 32 && xml->getChildElement (n - 2)->hasTagName ("NoiseProfileL")
                     && xml->getChildElement (n - 1)->hasTagName ("NoiseProfileR"); } },
    };
    for (const auto& c : checks)
        EXPECT_TRUE (c.holds()) << c.what;

    for (const char* name : { "NoiseProfileL", "NoiseProfileR" })
    {
        SCOPED_TRACE (name);
        const auto* e = xml->getChildByName (name);
        ASSERT_NE (e, nullptr);
        // The count is asserted before the loop reads attributes by index, and the order is part
        // of the layout, not just the names.
        ASSERT_EQ (e->getNumAttributes(), 4);
        const char* order[] = { "ready", "numBins", "sampleRate", "profile" };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (e->getAttributeName (i), order[i]);
        EXPECT_EQ (e->getStringAttribute ("ready"), "0");
        EXPECT_EQ (e->getStringAttribute ("numBins"), "1025");
        EXPECT_EQ (e->getStringAttribute ("sampleRate"), "44100.0");
        const auto text = e->getStringAttribute ("profile");
        // 1025 floats of 4 bytes make 4100 bytes, and the text starts with that count and a full
        // stop, 5 characters. Each further character carries 6 bits: 4100 * 8 / 6 = 5466.7,
        // rounded up to 5467. A full stop stands for six zero bits, so an all-zero profile is a
        // run of full stops.
        EXPECT_EQ (text.length(), 5 + 5467);
        EXPECT_TRUE (text.startsWith ("4100."));
        EXPECT_EQ (text.substring (5), juce::String::repeatedString (".", 5467)) << "initial profile is zeros";
    }
}

TEST (PluginState, SampleRateIsWrittenFromThePreparedEngine)
{
    BrevaneAudioProcessor p;
    // A rate other than the 44100.0 of an unprepared processor, so a fixed text in the writer
    // would be noticed.
    p.prepareToPlay (96000.0, 512);
    const auto xml = parse (save (p));
    EXPECT_EQ (xml->getChildByName ("NoiseProfileL")->getStringAttribute ("sampleRate"), "96000.0");
}

TEST (PluginState, SaveRestoreSaveKeepsParametersAndProfiles)
{
    BrevaneAudioProcessor a;
    setNonDefaultParameters (a);
    // Left and right get different profiles, so swapping the channels on either side of the trip
    // would fail.
    giveProfiles (a, makeProfile (0.3f), makeProfile (0.7f));
    const auto first = save (a);

    BrevaneAudioProcessor b;
    restore (b, first);
    restore (b, first); // a second restore must not pile up profile elements
    const auto second = save (b);

    EXPECT_EQ (parameterValues (b), parameterValues (a));
    const auto x1 = parse (first), x2 = parse (second);
    // The texts are compared as well as the values, so a number that changes its spelling from one
    // save to the next also fails.
    EXPECT_EQ (paramValueTexts (*x2), paramValueTexts (*x1));

    for (const char* name : { "NoiseProfileL", "NoiseProfileR" })
    {
        SCOPED_TRACE (name);
        // Looking up a child by name returns the first match, so a piled-up second profile would
        // go unseen without this count.
        EXPECT_EQ (countChildren (*x2, name), 1);
        const auto p1 = savedProfile (first, name), p2 = savedProfile (second, name);
        EXPECT_TRUE (p2.ready);
        EXPECT_EQ (p2.text, p1.text);
    }
    EXPECT_EQ (savedProfile (second, "NoiseProfileL").values, makeProfile (0.3f));
    EXPECT_EQ (savedProfile (second, "NoiseProfileR").values, makeProfile (0.7f));
}

TEST (PluginState, RestoredProfileIsWhatTheEngineRunsWithAfterTheNextBlock)
{
    BrevaneAudioProcessor a;
    giveProfiles (a, makeProfile (0.3f), makeProfile (0.7f), true);
    const auto state = save (a);

    BrevaneAudioProcessor b;
    // Prepared before the restore, so the state arrives at a processor that is ready to play and
    // the engine still has its own, not yet ready profile.
    b.prepareToPlay (48000.0, 256);
    restore (b, state);
    EXPECT_FALSE (b.leftEngine.profileReady.load()) << "handed over at a block start, not under the audio thread";

    // One block of silence is enough for the handover. The input is silent and no learning pass
    // was requested, so the profiles found afterwards can only be the restored ones.
    testrun::processInBlocks (b, { std::vector<float> (256), std::vector<float> (256) }, 256);
    EXPECT_TRUE (b.leftEngine.profileReady.load());
    EXPECT_TRUE (b.rightEngine.profileReady.load());
    EXPECT_EQ (b.leftEngine.noiseProfile(), makeProfile (0.3f));
    EXPECT_EQ (b.rightEngine.noiseProfile(), makeProfile (0.7f));
    // Saving after the handover must give the same profile as the engine holds.
    EXPECT_EQ (savedProfile (save (b), "NoiseProfileR").values, makeProfile (0.7f));
}

TEST (PluginState, ProfileWrittenOnTheAudioThreadIsSavedAfterItsBlock)
{
    // A profile installed without a restore, as a finished learning pass does: new values,
    // then the ready flag.
    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto learned = makeProfile (1.5f);
    p.leftEngine.useNoiseProfile (learned.data(), true);
    // The save below is taken after this block has run, which is the point at which a profile
    // written straight into an engine has to show up in the state.
    testrun::processInBlocks (p, { std::vector<float> (256), std::vector<float> (256) }, 256);

    const auto saved = savedProfile (save (p), "NoiseProfileL");
    EXPECT_TRUE (saved.ready);
    EXPECT_EQ (saved.values, learned);
    // Only the left engine was given a profile; the right one must not be marked ready along with
    // it.
    EXPECT_FALSE (savedProfile (save (p), "NoiseProfileR").ready);
}

TEST (PluginState, LaterRestoreWinsOverAnEarlierOneNotYetHandedOver)
{
    BrevaneAudioProcessor a1, a2, b;
    giveProfiles (a1, makeProfile (0.2f), makeProfile (0.2f));
    // The second state differs in its ready flag as well as its values, so the last check shows
    // that the flag also comes from the later restore.
    giveProfiles (a2, makeProfile (0.9f), makeProfile (0.9f), false);
    b.prepareToPlay (44100.0, 512);
    restore (b, save (a1));
    restore (b, save (a2));

    // No block has run since the two restores, so this save has to return the profile still
    // waiting for its handover, not what the engine holds.
    EXPECT_EQ (savedProfile (save (b), "NoiseProfileL").values, makeProfile (0.9f));
    // A single channel is enough here, as only the left engine is looked at afterwards.
    testrun::processInBlocks (b, { std::vector<float> (512) }, 512);
    EXPECT_EQ (b.leftEngine.noiseProfile(), makeProfile (0.9f));
    EXPECT_FALSE (b.leftEngine.profileReady.load());
}

//==============================================================================
// Bad states: each row's edit is applied to a good state "after"; the instance holds state
// "before" (other parameters, other profiles). The row says what must come through.
namespace
{
// One damaged state and its outcome. A true flag means that part must equal the state "after", a
// false one that it must still equal "before", so a refused part is left as it was and not reset.
// An empty expectedLog demands silence.
struct BadStateRow
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> make;
    std::vector<juce::String> expectedLog; // exact lines; an entry ending in "*" is a prefix
    bool paramsRestored, leftRestored, rightRestored;
};

// Overwrites four bytes of a copy, lowest byte first on any host. The value 0x21324357 at offset 0
// therefore writes "WC2!", one letter away from the real magic. At offset 4 it replaces the length
// field. offset + 4 must lie within the block.
juce::MemoryBlock patchedBytes (const juce::MemoryBlock& good, int offset, juce::uint32 value)
{
    auto b = good;
    const auto le = juce::ByteOrder::swapIfBigEndian (value);
    std::memcpy (static_cast<char*> (b.getData()) + offset, &le, 4);
    return b;
}

// Damages the left profile only, so the right one shows whether a fault in one channel holds back
// the other. Attribute and value are captured by copy.
juce::MemoryBlock withLeftAttribute (const juce::MemoryBlock& good, const char* attribute, const juce::String& value)
{
    return edited (good, [=] (juce::XmlElement& x) { x.getChildByName ("NoiseProfileL")->setAttribute (attribute, value); });
}

// Rebuilds the left profile of the good state, which is also made with 0.8, and changes one bin.
// The value goes through the binary encoding, so even NaN arrives as a well-formed text of the
// right size and only a check of the decoded numbers can catch it.
juce::MemoryBlock withLeftValue (const juce::MemoryBlock& good, int bin, float value)
{
    auto values = makeProfile (0.8f);
    values[(size_t) bin] = value;
    return withLeftAttribute (good, "profile", statecodec::encodeFloats (values.data(), (int) values.size()));
}

// The closing star marks a prefix, so rows using it do not depend on the rest of the message.
const juce::String failedPrefix = "[QV-3] NoiseProfile restore failed: *";
} // namespace

TEST (PluginState, BadStatesAreReportedAndRefusedAsDocumented)
{
    // The two processors differ in both their parameters and their profiles, so for each part of a
    // restored state it is clear which one it came from.
    BrevaneAudioProcessor before;
    setNonDefaultParameters (before, 0.1f);
    giveProfiles (before, makeProfile (0.25f), makeProfile (0.35f));
    const auto beforeState = save (before);

    BrevaneAudioProcessor after;
    setNonDefaultParameters (after, 0.3f);
    testrun::setParameter (after, id::eq2Freq, 3000.0f);
    giveProfiles (after, makeProfile (0.8f), makeProfile (0.9f));
    const auto good = save (after);

    // The rows go from faults that stop the whole restore, through faults of one profile, to bad
    // values inside it. The version 4294967297 is 2^32 + 1: cut to 32 bits it would read as 1, the
    // current version, so the expected message shows it held at 2147483647 instead. A missing
    // version logs a line but restores everything, and a negative one restores without a word.
    const std::vector<BadStateRow> rows {
        { "zero size", [] (auto&) { return juce::MemoryBlock(); },
          { "[QV-3] setStateInformation: invalid input (null or zero size)" }, false, false, false },
        { "wrong magic", [] (auto& g) { return patchedBytes (g, 0, 0x21324357); },
          { "[QV-3] setStateInformation: invalid XML root tag" }, false, false, false },
        { "length field 0", [] (auto& g) { return patchedBytes (g, 4, 0); },
          { "[QV-3] setStateInformation: invalid XML root tag" }, false, false, false },
        { "only the header", [] (auto& g) { return juce::MemoryBlock (g.getData(), 8); },
          { "[QV-3] setStateInformation: invalid XML root tag" }, false, false, false },
        { "other root", [] (auto& g) { return edited (g, [] (auto& x) { x.setTagName ("Params"); }); },
          { "[QV-3] setStateInformation: invalid XML root tag" }, false, false, false },
        { "version 2", [] (auto& g) { return edited (g, [] (auto& x) { x.setAttribute ("stateVersion", 2); }); },
          { "[QV-3] setStateInformation: state version 2 newer than plugin (1); aborting restore" }, false, false, false },
        { "version +3", [] (auto& g) { return edited (g, [] (auto& x) { x.setAttribute ("stateVersion", " +3"); }); },
          { "[QV-3] setStateInformation: state version 3 newer than plugin (1); aborting restore" }, false, false, false },
        { "version beyond 32 bits", [] (auto& g) { return edited (g, [] (auto& x) { x.setAttribute ("stateVersion", "4294967297"); }); },
          { "[QV-3] setStateInformation: state version 2147483647 newer than plugin (1); aborting restore" }, false, false, false },
        { "no version", [] (auto& g) { return edited (g, [] (auto& x) { x.removeAttribute ("stateVersion"); }); },
          { "[QV-3] setStateInformation: state has no stateVersion (pre-v1.0.0); attempting read anyway" }, true, true, true },
        { "negative version reads silently", [] (auto& g) { return edited (g, [] (auto& x) { x.setAttribute ("stateVersion", -4); }); },
          {}, true, true, true },
        { "numBins 513", [] (auto& g) { return withLeftAttribute (g, "numBins", "513"); },
          { "[QV-3] NoiseProfile restore skipped: bin count mismatch (513 vs 1025)" }, true, false, true },
        { "numBins missing", [] (auto& g) { return edited (g, [] (auto& x) { x.getChildByName ("NoiseProfileL")->removeAttribute ("numBins"); }); },
          { "[QV-3] NoiseProfile restore skipped: bin count mismatch (0 vs 1025)" }, true, false, true },
        { "profile without full stop", [] (auto& g) { return withLeftAttribute (g, "profile", "4100AAAA"); },
          { "[QV-3] NoiseProfile restore failed: base64 decode error" }, true, false, true },
        { "profile missing", [] (auto& g) { return edited (g, [] (auto& x) { x.getChildByName ("NoiseProfileL")->removeAttribute ("profile"); }); },
          { "[QV-3] NoiseProfile restore failed: base64 decode error" }, true, false, true },
        { "profile declares 100 bytes", [] (auto& g) { return withLeftAttribute (g, "profile", "100.ABCDEFGH"); },
          { "[QV-3] NoiseProfile restore failed: byte size mismatch (100 vs 4100)" }, true, false, true },
        { "profile declares a negative count", [] (auto& g) { return withLeftAttribute (g, "profile", "-4.ABCDEFGH"); },
          { "[QV-3] NoiseProfile restore failed: byte size mismatch (-4 vs 4100)" }, true, false, true },
        { "profile count that wraps to 4100 in 32 bits", [] (auto& g) { return withLeftAttribute (g, "profile", "4294971396.ABCD"); },
          { "[QV-3] NoiseProfile restore failed: byte size mismatch (4294971396 vs 4100)" }, true, false, true },
        // The framework's XML reader recurses per nesting level: a deep chain must not reach it.
        { "elements nested 300 deep", [] (auto& g) {
              // Each new element becomes the parent of the next, giving a single chain 300 levels
              // deep. The whole state is refused, parameters included.
              return edited (g, [] (auto& x) {
                  auto* e = &x;
                  for (int i = 0; i < 300; ++i)
                      e = e->createNewChildElement ("Deep");
              }); },
          { "[QV-3] setStateInformation: invalid XML root tag" }, false, false, false },
        { "200 unknown extra elements still restore", [] (auto& g) {
              // The counterpart of the deep chain: 200 more elements, all on one level. A limit on
              // the number of elements instead of their depth would wrongly refuse this state.
              return edited (g, [] (auto& x) {
                  for (int i = 0; i < 200; ++i)
                      x.createNewChildElement ("Extra")->setAttribute ("n", i);
              }); },
          {}, true, true, true },
        { "no profile elements", [] (auto& g) {
              // A state without profiles is not an error: nothing is logged, the parameters are
              // restored and the profiles already held stay in place.
              return edited (g, [] (auto& x) {
                  x.deleteAllChildElementsWithTagName ("NoiseProfileL");
                  x.deleteAllChildElementsWithTagName ("NoiseProfileR"); }); },
          {}, true, false, false },
        { "right profile only", [] (auto& g) { return edited (g, [] (auto& x) { x.deleteAllChildElementsWithTagName ("NoiseProfileL"); }); },
          {}, true, false, true },
        // A profile must never feed non-finite or negative magnitudes to the gain rule.
        { "NaN in profile", [] (auto& g) { return withLeftValue (g, 17, std::numeric_limits<float>::quiet_NaN()); },
          { failedPrefix }, true, false, true },
        { "infinity in profile", [] (auto& g) { return withLeftValue (g, 1024, std::numeric_limits<float>::infinity()); },
          { failedPrefix }, true, false, true },
        { "negative value in profile", [] (auto& g) { return withLeftValue (g, 0, -1.0e-3f); },
          { failedPrefix }, true, false, true },
    };

    // Shared by all rows, so it has to be emptied after each row's preparation; otherwise lines
    // from restoring "before" could be counted as the row's own.
    LogCapture log;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        BrevaneAudioProcessor p;
        // A fresh processor for each row, so nothing left by an earlier row can decide the result.
        restore (p, beforeState);
        log.clear();

        const auto bad = row.make (good);
        // The empty row passes a null pointer explicitly, so it does not depend on what an empty
        // block returns for its data.
        p.setStateInformation (bad.getSize() > 0 ? bad.getData() : nullptr, (int) bad.getSize());

        const auto lines = log.lines();
        // Has to stop the row when the counts differ, because the loop below uses the same index
        // for both lists.
        ASSERT_EQ (lines.size(), row.expectedLog.size()) << (lines.empty() ? juce::String() : lines.front());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& want = row.expectedLog[i];
            // For a prefix entry the star is dropped and only the start of the line is compared.
            if (want.endsWith ("*"))
                EXPECT_TRUE (lines[i].startsWith (want.dropLastCharacters (1))) << lines[i];
            else
                EXPECT_EQ (lines[i], want);
        }

        EXPECT_EQ (parameterValues (p), parameterValues (row.paramsRestored ? after : before));
        // No block has been processed, so the profiles are read back through a save. This also
        // covers restored profiles not yet handed to the engines.
        const auto now = save (p);
        EXPECT_EQ (savedProfile (now, "NoiseProfileL").values, makeProfile (row.leftRestored ? 0.8f : 0.25f));
        EXPECT_EQ (savedProfile (now, "NoiseProfileR").values, makeProfile (row.rightRestored ? 0.9f : 0.35f));
    }
}

TEST (PluginState, NullPointerWithSizeIsRefused)
{
    LogCapture log;
    BrevaneAudioProcessor p;
    // The size looks valid here, so checking the size alone would not catch it. The "zero size"
    // row above has both a null pointer and no size.
    p.setStateInformation (nullptr, 100);
    ASSERT_EQ (log.lines().size(), 1u);
    EXPECT_EQ (log.lines()[0], "[QV-3] setStateInformation: invalid input (null or zero size)");
}

TEST (PluginState, SavedLearningFlagRestoresOffWithoutStartingAPass)
{
    BrevaneAudioProcessor a;
    // The flag is switched on in the saved XML itself, so no learning pass has to be started to
    // get such a state.
    const auto state = edited (save (a), [] (juce::XmlElement& x) {
        for (auto* c : x.getChildWithTagNameIterator ("PARAM"))
            if (c->getStringAttribute ("id") == "isLearning")
                c->setAttribute ("value", 1);
    });

    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.learnRequested.store (true); // a request raised before the restore is dropped too
    restore (p, state);

    EXPECT_EQ (testrun::getParameter (p, id::isLearning), 0.0f);
    EXPECT_FALSE (p.learnRequested.load());
    // Eight blocks of 512 samples give a surviving request ample chance to start a pass before the
    // engines are checked.
    testrun::processInBlocks (p, { std::vector<float> (4096), std::vector<float> (4096) }, 512);
    EXPECT_FALSE (p.leftEngine.learning.load());
    EXPECT_FALSE (p.rightEngine.learning.load());
}

TEST (PluginState, UnusableParameterValuesFallBackOrAreClamped)
{
    // param points at the shared identifiers, text is put into the state as it stands, and
    // expected is the value after restoring, in the parameter's own units.
    struct Row
    {
        const juce::ParameterID* param;
        const char* text;
        float expected;
    };
    // Text that gives no finite number falls back to the default, even for infinity, which is not
    // clamped to an end of the range. Finite numbers are clamped instead: 1e30 becomes 20000 and
    // -40 becomes -18. For the switch, 7 ends at 1.
    const std::vector<Row> rows {
        { &id::outputGain, "nan", 0.0f },         // not a number: default
        { &id::eq1Freq, "inf", 100.0f },
        { &id::eq2Freq, "-inf", 1000.0f },
        { &id::eq3Gain, "NaN", 0.0f },
        { &id::eq4Q, "banana", 0.71f },         // the default 0.707, snapped to the 0.01 grid as any restore is
        { &id::tarvishAmount, "", 1.0f },
        { &id::resoHighFreq, "1e30", 20000.0f },  // out of range: clamped
        { &id::eq1Gain, "-40", -18.0f },
        { &id::nrEnabled, "7", 1.0f },
        { &id::resoAmount, " 0.25", 0.25f },     // leading white space is still a number
    };

    BrevaneAudioProcessor a;
    setNonDefaultParameters (a);
    // Changes only the value of matching elements, so every other parameter keeps its valid
    // setting and the state stays well formed.
    const auto state = edited (save (a), [&] (juce::XmlElement& x) {
        for (const auto& r : rows)
            for (auto* c : x.getChildWithTagNameIterator ("PARAM"))
                if (c->getStringAttribute ("id") == r.param->getParamID())
                    c->setAttribute ("value", r.text);
    });

    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    restore (p, state);
    for (const auto& r : rows)
        EXPECT_NEAR (testrun::getParameter (p, *r.param), r.expected, 1e-4f) << r.param->getParamID() << " = " << r.text;

    // The next save carries only usable numbers, and audio stays finite.
    for (const auto& text : paramValueTexts (*parse (save (p))))
        EXPECT_TRUE (std::isfinite (text.getDoubleValue())) << text;
    // Band 1 was given "inf" as frequency and "-40" as gain. With the band on, noise runs through
    // a filter built from the replaced values, 100 and -18, where a non-finite coefficient would
    // spread into the output.
    testrun::setParameter (p, id::eq1En, 1.0f);
    const auto out = testrun::processInBlocks (p, { testsignals::whiteNoise (8192, 0.1f), testsignals::whiteNoise (8192, 0.1f, 2) }, 512);
    for (const auto& ch : out)
        for (float s : ch)
            ASSERT_TRUE (std::isfinite (s));
}

#include "support/LearnAutoSupport.h"

// Finding a file's quiet passages and learning its noise from them.
using namespace learnauto;

namespace
{
struct ProfileCase
{
    AnyNoise kind;
    double snrDb;
};

class LearnsFromPauses : public ::testing::TestWithParam<ProfileCase>
{
};

// Power of a over power of b within the passages, in dB.
double powerRatioInDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const std::vector<qv3cli::Passage>& passages)
{
    std::vector<juce::Range<int>> ranges;
    for (const auto& p : passages)
        ranges.push_back ({ (int) p.getStart(), (int) p.getEnd() });
    return qv3cli::powerRatioDb (qv3cli::meanPower (a, ranges), qv3cli::meanPower (b, ranges));
}

bool overlapsAny (const qv3cli::Passage& p, const std::vector<juce::Range<int>>& regions)
{
    for (const auto& r : regions)
        if (p.getStart() < r.getEnd() && r.getStart() < p.getEnd())
            return true;
    return false;
}

qv3cli::LearningMaterial findMaterial (const juce::AudioBuffer<float>& audio, qv3cli::Status& status)
{
    qv3cli::LearningMaterial m;
    status = qv3cli::findLearningMaterial (audio.getNumSamples(), rate, audio.getNumChannels(), qv3cli::bufferReader (audio), m);
    return m;
}
} // namespace

// The profile learned from the pauses of a voice that starts at once matches the one learned
// from the noise alone; and what the passages hold of the voice is far below their noise.
TEST_P (LearnsFromPauses, ProfileMatchesTheNoiseAlone)
{
    const auto& c = GetParam();
    static const auto voice = pausedVoice (20.0);
    const auto noise = makeNoise (c.kind, voice.voice.getNumSamples(), -40.0f, 3);
    const auto mix = mixAt (voice, noise, c.snrDb);

    qv3cli::Status st;
    const auto material = findMaterial (mix, st);
    ASSERT_TRUE (st.ok()) << st.message;
    auto voicePart = mix;
    voicePart.addFrom (0, 0, noise, 0, 0, noise.getNumSamples(), -1.0f);
    EXPECT_LE (powerRatioInDb (voicePart, noise, material.passages), -10.0);

    const auto reference = learnedProfile (makeNoise (c.kind, (int) (8 * rate), -40.0f, 4));
    const auto automatic = learnedProfile (material.audio);
    EXPECT_LE (profileDifferenceDb (automatic, reference, 200.0, 8000.0, 0.5), 1.5);
}

// Steady noises, and noises that breathe: a fan swelling by about 2 dB every few seconds,
// traffic wandering by 4 dB with pass-bys, air conditioning swelling while its colour tilts.
INSTANTIATE_TEST_SUITE_P (
    NoiseAndSnr, LearnsFromPauses,
    ::testing::Values (ProfileCase { qv3cli::NoiseKind::white, 0.0 }, ProfileCase { qv3cli::NoiseKind::white, 20.0 },
                       ProfileCase { qv3cli::NoiseKind::pink, 0.0 }, ProfileCase { qv3cli::NoiseKind::pink, 10.0 },
                       ProfileCase { qv3cli::NoiseKind::humAndHiss, 5.0 }, ProfileCase { qv3cli::NoiseKind::humAndHiss, 20.0 },
                       ProfileCase { qv3cli::NoiseKind::fan, 0.0 }, ProfileCase { qv3cli::NoiseKind::fan, 10.0 },
                       ProfileCase { signals::NoiseKind::fanSwell, 0.0 }, ProfileCase { signals::NoiseKind::fanSwell, 10.0 },
                       ProfileCase { signals::NoiseKind::traffic, 0.0 }, ProfileCase { signals::NoiseKind::traffic, 10.0 },
                       ProfileCase { signals::NoiseKind::airConditioning, 0.0 },
                       ProfileCase { signals::NoiseKind::airConditioning, 10.0 }),
    [] (const auto& testInfo) { return noiseName (testInfo.param.kind) + "At" + std::to_string ((int) testInfo.param.snrDb) + "dB"; });

// Speech from the first sample and loud against the noise: where the voice's harmonics are,
// the learned profile stays near the noise's own, not raised by the voice.
TEST (QuietPassages, SpeechFromTheStartIsNotLearned)
{
    const auto voice = pausedVoice (12.0);
    ASSERT_EQ (voice.voicedRegions.front().getStart(), 0);
    const auto noise = qv3cli::generateNoise (qv3cli::NoiseKind::white, 1, voice.voice.getNumSamples(), rate, -50.0f, 5);
    const auto mix = mixAt (voice, noise, 30.0);

    qv3cli::Status st;
    const auto material = findMaterial (mix, st);
    ASSERT_TRUE (st.ok()) << st.message;
    ASSERT_FALSE (material.passages.empty());
    EXPECT_GT (material.passages.front().getStart(), voice.voicedRegions.front().getEnd() - 1);

    const auto reference = learnedProfile (qv3cli::generateNoise (qv3cli::NoiseKind::white, 1, (int) (8 * rate), rate, -50.0f, 6));
    const auto automatic = learnedProfile (material.audio);
    // The voice's harmonics lie from about 150 Hz to 5 kHz, 30 dB above the noise: the bin
    // raised most is still within 3 dB of the noise-only profile.
    EXPECT_LE (profileDifferenceDb (automatic, reference, 150.0, 5000.0, 1.0, true), 3.0);
}

// A noise whose level wanders slowly (here +-2 dB over 20 s) is still a noise, not music.
TEST (QuietPassages, SlowlyDriftingNoiseIsStillLearned)
{
    const auto voice = pausedVoice (60.0);
    auto noise = qv3cli::generateNoise (qv3cli::NoiseKind::white, 1, voice.voice.getNumSamples(), rate, -40.0f, 11);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, noise.getSample (0, i)
                                   * juce::Decibels::decibelsToGain (2.0f * (float) std::sin (juce::MathConstants<double>::twoPi * i / (20.0 * rate))));
    qv3cli::Status st;
    const auto material = findMaterial (mixAt (voice, noise, 10.0), st);
    EXPECT_TRUE (st.ok()) << st.message;
    EXPECT_GT ((double) material.audio.getNumSamples(), 7.5 * rate); // about a pass's worth
}

// Digital silence between stretches of noise: the noise is learned, the silence never, and
// noise alone is learned from throughout.
TEST (QuietPassages, SilenceIsNeverLearnedAndNoiseAloneIsLearnedThroughout)
{
    const auto noise = qv3cli::generateNoise (qv3cli::NoiseKind::pink, 2, (int) (10 * rate), rate, -45.0f, 7);
    auto gappy = noise;
    const std::vector<juce::Range<int>> silences { { 0, (int) (1.5 * rate) }, { (int) (4 * rate), (int) (5 * rate) },
                                                   { (int) (8 * rate), (int) (10 * rate) } };
    for (const auto& s : silences)
        gappy.clear (s.getStart(), s.getLength());

    qv3cli::Status st;
    auto fromGappy = findMaterial (gappy, st);
    ASSERT_TRUE (st.ok()) << st.message;
    for (const auto& p : fromGappy.passages)
        EXPECT_FALSE (overlapsAny (p, silences)) << p.getStart() / rate << " s to " << p.getEnd() / rate << " s";
    EXPECT_GT ((double) fromGappy.audio.getNumSamples(), 5.0 * rate); // of the 5.5 s of noise

    const auto reference = learnedProfile (qv3cli::generateNoise (qv3cli::NoiseKind::pink, 1, (int) (8 * rate), rate, -45.0f, 8));
    juce::AudioBuffer<float> left (fromGappy.audio.getArrayOfWritePointers(), 1, fromGappy.audio.getNumSamples());
    EXPECT_LE (profileDifferenceDb (learnedProfile (left), reference, 200.0, 8000.0, 0.5), 1.5);

    const auto fromNoise = findMaterial (noise, st);
    ASSERT_TRUE (st.ok()) << st.message;
    EXPECT_GT ((double) fromNoise.audio.getNumSamples(), 8.0 * rate);
}

// What cannot be learned from fails with its reason and the other ways to learn.
TEST (QuietPassages, NothingToLearnFromFailsWithItsReason)
{
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        const char* reason;
    } cases[] = {
        { "shorter than a frame", qv3cli::generateNoise (qv3cli::NoiseKind::white, 1, 2000, rate, -40.0f, 9),
          "shorter than one analysis frame" },
        { "digital silence", juce::AudioBuffer<float> (1, (int) rate), "nothing above digital silence" },
        { "music throughout", musicLike (12.0, 10), "like quiet moments of music" },
        { "speech without pauses", speechWithoutPauses (12.0), "no usable quiet passage" },
    };
    for (const auto& c : cases)
    {
        auto audio = c.audio;
        if (std::string (c.name) == "digital silence")
            audio.clear();
        qv3cli::Status st;
        findMaterial (audio, st);
        EXPECT_EQ (st.exitCode, qv3cli::exitProcessingFailed) << c.name;
        EXPECT_TRUE (st.message.contains (c.reason)) << c.name << ": " << st.message;
        EXPECT_TRUE (st.message.contains ("--learn FILE") && st.message.contains ("--learn-range")) << c.name;
    }
}

TEST (QuietPassages, DescribesWhatItLearnedFrom)
{
    const std::vector<qv3cli::Passage> passages { { 38400, 96000 }, { 4800000, 9216000 } };
    EXPECT_EQ (qv3cli::describePassages (passages, rate), "93.2 s in 2 passages between 0:00.8 and 3:12.0");
    EXPECT_EQ (qv3cli::formatClockTime (3723.46), "1:02:03.5");
}

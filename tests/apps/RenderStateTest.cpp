#include "apps/CliTestSupport.h"

// A state written by --save-state brings back everything that shapes the sound: rendering
// with --state alone gives the same output, bit for bit.
class RenderState : public clitest::ScratchFolder
{
};

TEST_F (RenderState, SavedStateRendersBitIdentically)
{
    // Hiss, then a tone over it: the noise profile learned from the first two seconds is
    // part of the state.
    auto input = clitest::noiseBuffer (2, 4 * 48000, 0.001f, 9);
    for (int i = 2 * 48000; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.addSample (ch, i, 0.2f * (float) std::sin (0.05 * i));
    clitest::writeAudio (path ("in.wav"), input, 48000.0, 24);

    const auto first = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("a.wav"), "--save-state", path ("s.qv3"),
                                          "--learn-range", "0", "2", "--set", "nrEnabled=1", "tarvishAmount=0.8",
                                          "resoEnabled=1", "resoAmount=0.8", "eq2En=1", "eq2Freq=700",
                                          "eq2Gain=6", "eq4En=1", "eq4Freq=5000", "outputGain=-3" });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    ASSERT_TRUE (dir.getChildFile ("s.qv3").existsAsFile());
    EXPECT_NE (first.out.find ("wrote state"), std::string::npos);

    const auto second = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("b.wav"), "--state", path ("s.qv3") });
    ASSERT_EQ (second.exitCode, 0) << second.err;
    EXPECT_TRUE (dir.getChildFile ("a.wav").hasIdenticalContentTo (dir.getChildFile ("b.wav")));

    // And the state really carried the settings: without it the output differs.
    const auto plain = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("c.wav") });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_FALSE (dir.getChildFile ("a.wav").hasIdenticalContentTo (dir.getChildFile ("c.wav")));
}

TEST_F (RenderState, CommandLineSettingsWinOverTheState)
{
    clitest::writeAudio (path ("in.wav"), clitest::noiseBuffer (1, 30000, 0.2f, 4), 44100.0, 32);
    ASSERT_EQ (clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("a.wav"), "--save-state", path ("s.qv3"),
                                  "--set", "outputGain=-12" }).exitCode, 0);

    const auto run = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("b.wav"), "--state", path ("s.qv3"),
                                        "--set", "outputGain=0" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto a = clitest::readAudio (path ("a.wav")), b = clitest::readAudio (path ("b.wav"));
    EXPECT_NEAR (b.audio.getRMSLevel (0, 0, 30000) / a.audio.getRMSLevel (0, 0, 30000), std::pow (10.0, 12.0 / 20.0), 1e-3);
}

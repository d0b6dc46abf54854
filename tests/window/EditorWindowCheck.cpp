// Opens the editor as a real top-level window on the X display in DISPLAY, lets its own
// timer run while audio is processed, photographs the window through the X server with
// ImageMagick's `import`, checks the picture, and presses controls through the window's
// real event path. Exit code 0 when every check holds. Run by tests/window/run-under-xvfb.sh.

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <X11/Xlib.h>

#include <cmath>
#include <iostream>
#include <set>

namespace
{
int failures = 0;

void check (bool ok, const juce::String& what)
{
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    if (! ok)
        ++failures;
}

// A bare X server knows none of the window-manager atoms, which a desktop's window manager
// would have created. The framework only looks them up and then uses them when it sets up a
// window, which a bare server refuses; intern them first, as a window manager would.
bool internWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE" })
        XInternAtom (display, name, False);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

void press (juce::ComponentPeer& peer, juce::Point<float> at)
{
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    auto t = juce::Time::currentTimeMillis();
    peer.handleMouseEvent (source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, t);
    peer.handleMouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, 0.0f, t + 1);
    peer.handleMouseEvent (source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, t + 60);
    pump (50);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2 || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::cerr << "usage: DISPLAY=:N qv3_editor_window_check SCREENSHOT.png\n";
        return 2;
    }
    const juce::File shot = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! internWindowManagerAtoms())
    {
        std::cerr << "cannot open the X display\n";
        return 1;
    }
    const juce::ScopedJuceInitialiser_GUI gui;

    BrevaneAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* editor = dynamic_cast<BrevaneAudioProcessorEditor*> (created.get());
    if (editor == nullptr)
        return 1;
    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Audio between message-loop slices: the editor's own timer picks the spectra up.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    double phase = 0.0;
    for (int slice = 0; slice < 30; ++slice)
    {
        for (int block = 0; block < 4; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                phase += juce::MathConstants<double>::twoPi * 440.0 / 48000.0;
                const float s = 0.3f * (float) std::sin (phase) + 0.02f * (random.nextFloat() - 0.5f);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);
        }
        pump (40);
    }

    auto* peer = editor->getPeer();
    check (peer != nullptr, "the editor has a native window");
    if (peer == nullptr)
        return 1;
    // 440 Hz lies between bins 18 and 19 at 48 kHz.
    check (editor->displayData.inputSpectrumSmoothed[19] > 0.5f, "the timer ran and brought the 440 Hz peak to the display (level "
           + juce::String (editor->displayData.inputSpectrumSmoothed[19], 3) + ")");

    // Photograph the window through the X server, not through the framework.
    const auto windowId = juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
    shot.deleteFile();
    juce::ChildProcess import;
    const bool started = import.start (juce::StringArray { "import", "-window", "0x" + windowId, shot.getFullPathName() });
    check (started && import.waitForProcessToFinish (20000) && import.getExitCode() == 0, "import took a screenshot of window 0x" + windowId);

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    check (image.getWidth() == 945 && image.getHeight() == 462,
           "screenshot is 945 x 462 (got " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight()) + ")");
    if (image.isValid())
    {
        // Not blank: many colours and a real spread of brightness.
        std::set<juce::uint32> colours;
        double sum = 0.0, sumSquares = 0.0;
        int n = 0;
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
            {
                const auto c = image.getPixelAt (x, y);
                colours.insert (c.getARGB());
                const double b = c.getBrightness();
                sum += b;
                sumSquares += b * b;
                ++n;
            }
        const double mean = sum / n, deviation = std::sqrt (juce::jmax (0.0, sumSquares / n - mean * mean));
        check (colours.size() > 200, "screenshot has " + juce::String ((int) colours.size()) + " colours");
        check (deviation > 0.03, "screenshot brightness spread " + juce::String (deviation, 3));
        // The title sits in the header's middle: gold pixels there.
        int gold = 0;
        for (int y = 5; y < 30; ++y)
            for (int x = 380; x < 560; ++x)
                if (image.getPixelAt (x, y).getRed() > 150 && image.getPixelAt (x, y).getBlue() < 150)
                    ++gold;
        check (gold > 50, "the title is visible (" + juce::String (gold) + " gold pixels)");
    }

    // Presses through the window's real event path.
    press (*peer, { 472.0f, 20.0f }); // on the header title: falls through to the equaliser field
    check (editor->controlsDimmed, "a press on the header reaches the equaliser field and dims the controls");
    press (*peer, { 377.0f, 340.0f }); // learn button
    check (! editor->controlsDimmed, "a press on the learn button restores the controls");
    check (processor.parameters.getRawParameterValue ("isLearning")->load() > 0.5f && processor.learnRequested.load(),
           "the learn button requested learning");
    press (*peer, { 150.0f, 200.0f });
    check (editor->controlsDimmed, "a press on the empty analyser dims again");
    press (*peer, { 475.0f, 400.0f }); // the noise knob's label strip
    check (! editor->controlsDimmed, "a press on a knob restores the controls");
    const float noiseSection = processor.parameters.getRawParameterValue ("nrEnabled")->load();
    press (*peer, { 475.0f, 425.0f }); // the tracking switch under it
    check (processor.parameters.getRawParameterValue ("noiseTracking")->load() > 0.5f
               && processor.parameters.getRawParameterValue ("nrEnabled")->load() == noiseSection,
           "a press on the TRACK switch under the noise knob turns noise tracking on, and nothing else");

    editor->removeFromDesktop();
    created.reset();
    std::cout << (failures == 0 ? "all checks passed" : "some checks failed") << std::endl;
    return failures == 0 ? 0 : 1;
}

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Components, timers and fonts need the framework's GUI side (and a message manager) to exist;
// it runs headless, without a display.
namespace
{
struct GuiEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment);
} // namespace

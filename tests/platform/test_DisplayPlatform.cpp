// Which window system the toolkit is asked for, by the session it starts in:
// X11 (XWayland) in a GNOME session on Wayland that offers it, so that GNOME
// draws the title bars; the toolkit's own choice everywhere else; the user's
// QT_QPA_PLATFORM always.
#include "DisplayPlatform.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The order is shared: values in SessionCase, saved_ and wasSet_ use the same indices, and the
// loops run to 4. A new name needs all of them extended.
constexpr const char* kVariables[] = {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"};

struct SessionCase {
    const char* name;
    const char* values[4]; // as kVariables; nullptr: unset
    const char* chosen;    // QT_QPA_PLATFORM afterwards; nullptr: unset
};

void PrintTo(const SessionCase& session, std::ostream* out) { *out << session.name; }

// The environment belongs to the whole process and ChooseDisplayPlatform() may change it, so each
// case puts back what it found for the tests that follow.
class Sessions : public testing::TestWithParam<SessionCase> {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            saved_[i] = qgetenv(kVariables[i]);
            // qgetenv() returns an empty array for an unset variable as well as an empty one; this
            // flag lets TearDown() tell them apart.
            wasSet_[i] = qEnvironmentVariableIsSet(kVariables[i]);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i) {
            if (wasSet_[i])
                qputenv(kVariables[i], saved_[i]);
            else
                qunsetenv(kVariables[i]);
        }
    }

private:
    QByteArray saved_[4];
    bool wasSet_[4] = {};
};

TEST_P(Sessions, ChooseTheWindowSystem)
{
    const SessionCase& session = GetParam();
    // Sets or clears all four, so the session the tests themselves run in cannot influence a case.
    for (int i = 0; i < 4; ++i) {
        if (session.values[i])
            qputenv(kVariables[i], session.values[i]);
        else
            qunsetenv(kVariables[i]);
    }
    ChooseDisplayPlatform();
    // A null chosen demands that the variable be absent, not merely empty.
    if (session.chosen)
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM").toStdString(), session.chosen);
    else
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) << qgetenv("QT_QPA_PLATFORM").toStdString();
}

// The desktop variable is a colon-separated list matched by whole entries: "ubuntu:GNOME" counts
// as GNOME, "GNOMEish" does not. Dropping either display variable, or presetting the platform even
// to an empty string, also prevents the switch to xcb.
INSTANTIATE_TEST_SUITE_P(
    Desktops, Sessions,
    testing::Values(
        SessionCase{"GnomeOnWaylandWithXWayland", {"GNOME", "wayland-0", ":0", nullptr}, "xcb"},
        SessionCase{"UbuntuGnome", {"ubuntu:GNOME", "wayland-0", ":0", nullptr}, "xcb"},
        SessionCase{"GnomeClassic", {"GNOME-Classic:GNOME", "wayland-0", ":0", nullptr}, "xcb"},
        SessionCase{"GnomeWithoutXWayland", {"GNOME", "wayland-0", nullptr, nullptr}, nullptr},
        SessionCase{"GnomeOnX11", {"GNOME", nullptr, ":0", nullptr}, nullptr},
        SessionCase{"UserChoseWayland", {"GNOME", "wayland-0", ":0", "wayland"}, "wayland"},
        SessionCase{"UserChoseToolkitDefault", {"GNOME", "wayland-0", ":0", ""}, ""},
        SessionCase{"Kde", {"KDE", "wayland-0", ":0", nullptr}, nullptr},
        SessionCase{"Sway", {"sway", "wayland-1", ":0", nullptr}, nullptr},
        SessionCase{"NotADesktopNamedLikeIt", {"GNOMEish", "wayland-0", ":0", nullptr}, nullptr},
        SessionCase{"NoDesktop", {nullptr, "wayland-0", ":0", nullptr}, nullptr}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

} // namespace

#pragma once

#include "CupsPrinter.h"
#include "TPrinter.h"
#include "support/PrintQueue.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

class QWidget;

#include <gtest/gtest.h>

// Stops following the jobs printed so far; what the follower has told already
// is shown and answered, so that nothing of one test pops up in the next.
// Fixtures call it before they put queues back (cancelling what a test left
// would be told).
void forgetFollowedJobs();

// Runs the event loop until done holds; false (a test failure) after 30 s.
bool runUntil(const std::function<bool()>& done);

// Runs the event loop until the follower has no job left and what it told is
// shown; false (a test failure) when it still follows one after 30 s.
bool followingEnds();

// Print tests start on the harness's scheduler with the service's default
// printer as the current one, and leave it so.
class PrintFixture : public testing::Test {
protected:
    void SetUp() override
    {
        queue::useHarness();
        CupsPrinter::Current().SetChoice({});
    }
    void TearDown() override
    {
        forgetFollowedJobs();
        queue::useHarness();
        CupsPrinter::Current().SetChoice({});
    }
};

class QPrintDialog;
class QRectF;

// One page, entirely black, stretched over the current printer's page as the
// print commands do.
void printBlackPage();
// Each side of seen within 0.6 pt of wanted's (the tests render pages at 4
// samples per point).
void expectNear(const QRectF& seen, const QRectF& wanted, const std::string& what);

// Clicks "Psinter", answers what it shows, and returns the texts of its message boxes.
QStringList printDirect();

// Makes window the application's active window (nullptr: none), as a window
// system would by activating it, at once: the offscreen platform activates
// nothing by itself.
void makeActiveWindow(QWidget* window);

// Presses the print dialog's "Options >>" button, unfolding the pane where Qt
// keeps its page-range controls; fails the test when it is not there.
void showDialogOptions(QPrintDialog* dialog);
// The page-range controls of the print dialog a user can reach now (showing
// and enabled), by the names Qt gives them; fails the test when Qt's range
// group cannot be found at all, since a rename would make this look at nothing.
QStringList reachablePageRangeControls(QPrintDialog* dialog);

// A HOME of the test's own, whose ~/.cups/lpoptions holds what save writes
// (for root also the system's lpoptions, which is what libcups reads for root).
// libcups reads HOME once per thread, and Qt's print dialog asks it on the
// main one: make it before anything asks. That holds in a process of the
// test's own, as CTest runs each test; a test using it starts with
//     if (ranInAProcessOfItsOwn()) return;
// so that it holds in a run of many tests too.
// Where this test is not the only one this process runs, runs it again in a
// child process with only this test selected, makes the child's failures this
// test's, and returns true: the caller then returns at once. False in a
// process that runs this test alone.
// With evenAlone the child is started whatever this process runs (for what is
// read once per process, at its start: the D-Bus buses' addresses), and false
// is returned in that child only. The child has this process's environment as
// it is now.
bool ranInAProcessOfItsOwn(bool evenAlone = false);

class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    void save(const std::string& lpoptions);

private:
    QTemporaryDir home_;
    QByteArray saved_;
    QByteArray savedServerRoot_;
    bool hadServerRoot_;
};

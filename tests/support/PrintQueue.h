#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <map>
#include <string>
#include <vector>

// The private print service the test harness started, seen through libcups and
// the poppler command-line tools.
namespace queue {

// Directory of the harness's scheduler.
std::string harnessDir();
// The socket clients of a harness's scheduler connect to, and the folder for
// other sockets beside it (its path is short enough for a socket's).
std::string socketOf(const std::string& harness);
std::string socketDir();
// Directory of the harness's scheduler that has no printer.
std::string emptyHarnessDir();
// Points this process's print clients (libcups, Qt) at a scheduler socket.
void useServer(const std::string& socket);
void useHarness();

// Stops the harness's scheduler; with start, starts it anew with its queues
// (and no job history).
void restartHarness(bool start);
// Adds one of the harness's PDF queues again.
void addQueue(const std::string& name);
// Puts the harness's scheduler and its two PDF queues back as tests expect
// them, whatever a test did: started again when stopped, a removed queue added
// again, device, paper and orientation defaults as the harness made them, jobs
// left behind cancelled, accepting and enabled. For a fixture's TearDown, so
// that a test ended early by a failed assertion breaks no later test.
void restoreHarness();

// Runs a CUPS admin command (lpadmin, cupsreject...) against the current server.
void admin(const std::string& command);

// A copy of the generic PDF printer's description whose default paper is
// paper (a PPD size name: "Letter", "A4", "A5"), with the printable area of
// that paper replaced when area ("left bottom right top" in points) is given.
std::string ppdWithDefaultPaper(const std::string& paper, const std::string& area = {});
// A copy of the generic PDF printer's description that takes paper made to
// measure from min to max ("W H" in points) with the margins hwMargins ("left
// bottom right top", points); with min and max empty it says it takes custom
// sizes but gives no range, as some descriptions do.
std::string ppdWithCustomSizes(const std::string& name, const std::string& hwMargins, const std::string& min,
                               const std::string& max);
// A copy of the generic PDF printer's description whose default paper is a
// sheet of its own, width x length points with the printable area area
// ("left bottom right top", points), written as given however unreal.
std::string ppdWithOwnPaper(const std::string& name, const std::string& width, const std::string& length,
                            const std::string& area);
// Adds a PDF queue made from a description file, writing to output(name).
void addQueueFromPpd(const std::string& name, const std::string& ppd);
// Adds a queue without a printer description: the document reaches output(name) as it was sent.
void addRawQueue(const std::string& name);
// Adds a class of printers with these members.
void addClass(const std::string& name, const std::vector<std::string>& members);
// Removes a queue or class.
void remove(const std::string& name);

// The attributes the scheduler keeps for a job, each as text.
std::map<std::string, std::string> jobAttributes(int job);

struct Job {
    int id;
    int state; // ipp_jstate_t
};
std::vector<Job> jobs(const std::string& queue);
int lastJobId(const std::string& queue);
// Jobs with an id above after; with waitForCompletion, once none of them is
// pending or processing any more (30 s at most).
std::vector<Job> newJobs(const std::string& queue, int after, bool waitForCompletion = true, int seconds = 30);
// The one job printed on the queue since before, finished (a test failure
// otherwise); -1 when there is not exactly one.
int onlyNewJob(const std::string& queue, int before);
// Pages the scheduler logged for each job id of the queue.
std::map<int, int> loggedPages(const std::string& queue);

// The document of a job as the scheduler received it.
std::string spooledDocument(int job);
// The last job's output of a queue (a PDF file).
std::string output(const std::string& queue);
// The device of a queue that writes output(queue): the harness's backend
// "pdf-out" (see cups-harness.sh).
std::string device(const std::string& queue);
int pages(const std::string& pdf);
QString pageSize(const std::string& pdf);

struct PdfImage {
    int width, height;
    std::string encoding;
    std::string interpolate;
    double xppi, yppi;
};
std::vector<PdfImage> images(const std::string& pdf);
// The first embedded image, extracted losslessly.
QImage firstImage(const std::string& pdf);
// The first page's size in points, as a viewer shows it.
QSizeF pageSizePoints(const std::string& pdf);
// Where the first page has anything darker than white, in points from its top
// left corner as a viewer shows it; rendered at 4 samples per point.
QRectF inkBox(const std::string& pdf);
// The document's title.
std::string title(const std::string& pdf);

// Output of a shell command (stdout), failing the test on a non-zero status.
std::string run(const std::string& command);

} // namespace queue

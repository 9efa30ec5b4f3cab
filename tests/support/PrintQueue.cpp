/*
 * Drives a CUPS scheduler for the tests and reads back what it printed. Admin commands and the PDF
 * tools go through run(), job queries through libcups, and both reach the scheduler that
 * useServer() chose last. Queues are given a device that writes to a file named after the queue,
 * so device() and output() must keep building the same path. Job checks rest on ids: a test notes
 * lastJobId(), prints, then hands that number to newJobs() or onlyNewJob(). A failing command is
 * recorded as a test failure and not thrown, so callers carry on with whatever text came back.
 */
#include "PrintQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace queue {

std::string harnessDir() { return REPORT_CUPS_DIR; }

std::string emptyHarnessDir() { return REPORT_CUPS_EMPTY_DIR; }

// Both settings are needed: commands started by run() inherit the environment variable, while
// cupsSetServer() replaces the server libcups may already hold for the calling thread.
void useServer(const std::string& socket)
{
    qputenv("CUPS_SERVER", QByteArray::fromStdString(socket));
    cupsSetServer(socket.c_str());
}

// The harness's file named server holds the socket's path; when it cannot be opened, the path is
// taken to be cups.sock in the same directory. Trimming drops a line end that would otherwise
// become part of the path.
std::string socketOf(const std::string& harness)
{
    QFile server(QString::fromStdString(harness + "/server"));
    if (!server.open(QIODevice::ReadOnly))
        return harness + "/cups.sock";
    return server.readAll().trimmed().toStdString();
}

std::string socketDir()
{
    const std::string socket = socketOf(harnessDir());
    // Keeps what stands before the last slash: /tmp/h/cups.sock gives /tmp/h.
    return socket.substr(0, socket.rfind('/'));
}

void useHarness() { useServer(socketOf(harnessDir())); }

std::string run(const std::string& command)
{
    std::string out;
    // The tools' words are read (pdfinfo's fields, lpstat's lists) and some
    // tests run in another session's language.
    FILE* pipe = popen(("export LC_ALL=C; " + command).c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    // Reads until the command closes its output, before pclose(), since a command with more to say
    // than the pipe holds would otherwise be stopped halfway.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // This is a wait status, not an exit code: exit 1 shows as 256 in the failure message. For
    // commands joined by semicolons it is the last one's result.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

// lpadmin, cupsaccept and the like are not on a normal user's PATH on Debian.
void admin(const std::string& command) { run("PATH=$PATH:/usr/sbin:/sbin; " + command + " 2>&1"); }

void restartHarness(bool start)
{
    const std::string harness = SOURCE_DIR "/tests/cups/cups-harness.sh";
    // The two queue names here must match those restoreHarness() goes through.
    if (start)
        run(harness + " start '" + harnessDir() + "' --failing-backend report-pdf second-pdf");
    else
        run(harness + " stop '" + harnessDir() + "' keep-address");
}

void addQueue(const std::string& name)
{
    // After -p, -E enables the queue and lets it accept jobs; placed before -p it would ask for
    // encryption instead.
    admin("lpadmin -p " + name + " -E -v " + device(name)
          + " -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd");
}

void restoreHarness()
{
    // Comes first because a test may have left another server selected, and the commands below act
    // on the current one.
    useHarness();
    // The pid file stands for a running scheduler; a new one is started only when the file is
    // gone.
    if (!QFile::exists(QString::fromStdString(harnessDir() + "/cupsd.pid")))
        restartHarness(true);
    for (const std::string name : {"report-pdf", "second-pdf"}) {
        // The first lpadmin runs only when lpstat does not find the queue; the second resets
        // device and defaults whether the queue is old or new. The && chain ends at the first step
        // that fails, and run() then reports it.
        admin("(lpstat -p " + name + " >/dev/null 2>&1 || lpadmin -p " + name + " -E -v " + device(name)
              + " -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd) && lpadmin -p " + name + " -v " + device(name)
              + " -o media-default=na_letter_8.5x11in -o orientation-requested-default=3 && cancel -a " + name
              + " && cupsaccept " + name + " && cupsenable " + name);
    }
}

std::string ppdWithDefaultPaper(const std::string& paper, const std::string& area)
{
    QFile generic(QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"));
    EXPECT_TRUE(generic.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLatin1(generic.readAll()).split(QLatin1Char('\n'));
    const QString size = QString::fromStdString(paper);
    for (QString& line : lines) {
        // All four defaults have to name the same size. With paper A4, "*DefaultPageSize: Letter"
        // becomes "*DefaultPageSize: A4", and likewise for the other three.
        for (const char* keyword : {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"})
            if (line.startsWith(QStringLiteral("*Default%1:").arg(QLatin1String(keyword))))
                line = QStringLiteral("*Default%1: %2").arg(QLatin1String(keyword), size);
        // The slash ends the size's name, so A4 does not match a longer name such as A4Small. Text
        // up to the first quote is kept and only the quoted area changes.
        if (!area.empty() && line.startsWith(QStringLiteral("*ImageableArea %1/").arg(size)))
            line = line.left(line.indexOf(QLatin1Char('"'))) + QStringLiteral("\"%1\"").arg(QString::fromStdString(area));
    }
    // A5 gives test-A5.ppd, or test-A5-margins.ppd with an area. The area itself is not in the
    // name, so another call for the same paper with a different area writes over the file.
    const std::string path = harnessDir() + "/etc/test-" + paper + (area.empty() ? "" : "-margins") + ".ppd";
    QFile copy(QString::fromStdString(path));
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write(lines.join(QLatin1Char('\n')).toLatin1());
    return path;
}

namespace {

// Latin-1 maps every byte to one character, so lines the callers leave alone come out of
// writePpd() with the same bytes.
QStringList genericPpd()
{
    QFile generic(QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"));
    EXPECT_TRUE(generic.open(QIODevice::ReadOnly));
    return QString::fromLatin1(generic.readAll()).split(QLatin1Char('\n'));
}

// The name alone decides the file, and opening truncates it: a second description with the same
// name replaces the first.
std::string writePpd(const std::string& name, const QStringList& lines)
{
    const std::string path = harnessDir() + "/etc/test-" + name + ".ppd";
    QFile copy(QString::fromStdString(path));
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write(lines.join(QLatin1Char('\n')).toLatin1());
    return path;
}

} // namespace

std::string ppdWithCustomSizes(const std::string& name, const std::string& hwMargins, const std::string& min,
                               const std::string& max)
{
    QStringList lines = genericPpd();
    lines << QStringLiteral("*HWMargins: %1").arg(QString::fromStdString(hwMargins))
          << QStringLiteral("*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]>>setpagedevice\"");
    // Only min is tested, so min and max must be given or left out together. From "100 200" to
    // "600 900", the maximum width is 600 and the height 900, and the ranges read 100 600 for
    // Width and 200 900 for Height.
    if (!min.empty()) {
        const QStringList low = QString::fromStdString(min).split(QLatin1Char(' '));
        const QStringList high = QString::fromStdString(max).split(QLatin1Char(' '));
        lines << QStringLiteral("*MaxMediaWidth: \"%1\"").arg(high.value(0))
              << QStringLiteral("*MaxMediaHeight: \"%1\"").arg(high.value(1))
              << QStringLiteral("*ParamCustomPageSize Width: 1 points %1 %2").arg(low.value(0), high.value(0))
              << QStringLiteral("*ParamCustomPageSize Height: 2 points %1 %2").arg(low.value(1), high.value(1))
              << QStringLiteral("*ParamCustomPageSize WidthOffset: 3 points 0 0")
              << QStringLiteral("*ParamCustomPageSize HeightOffset: 4 points 0 0")
              << QStringLiteral("*ParamCustomPageSize Orientation: 5 int 0 0");
    }
    return writePpd(name, lines);
}

std::string ppdWithOwnPaper(const std::string& name, const std::string& width, const std::string& length,
                            const std::string& area)
{
    const QString size = QString::fromStdString(width + " " + length);
    // Runs parallel to keywords below: entry i here is the definition written for keyword i, so
    // both lists must keep the same order.
    const QStringList values = {QStringLiteral("\"<</PageSize[%1]>>setpagedevice\"").arg(size),
                                QStringLiteral("\"<</PageSize[%1]>>setpagedevice\"").arg(size),
                                QStringLiteral("\"%1\"").arg(QString::fromStdString(area)),
                                QStringLiteral("\"%1\"").arg(size)};
    const QStringList keywords = {QStringLiteral("PageSize"), QStringLiteral("PageRegion"),
                                  QStringLiteral("ImageableArea"), QStringLiteral("PaperDimension")};
    QStringList lines;
    for (const QString& line : genericPpd()) {
        bool isDefault = false;
        // Each default line is replaced by two: the default naming Own, then the definition of
        // Own. For 300 by 400 points the PaperDimension pair ends in Own/Own: "300 400". A keyword
        // without a default line in the generic description gets no Own entry.
        for (int i = 0; i < keywords.size() && !isDefault; ++i)
            if (line.startsWith(QStringLiteral("*Default%1:").arg(keywords[i]))) {
                lines << QStringLiteral("*Default%1: Own").arg(keywords[i])
                      << QStringLiteral("*%1 Own/Own: %2").arg(keywords[i], values[i]);
                isDefault = true;
            }
        // Lines that were replaced are dropped here, so no keyword ends up with two defaults.
        if (!isDefault)
            lines << line;
    }
    return writePpd(name, lines);
}

void addQueueFromPpd(const std::string& name, const std::string& ppd)
{
    // -P takes a description file, where addQueue() names one of the scheduler's models with -m.
    admin("lpadmin -p " + name + " -E -v " + device(name) + " -P '" + ppd + "'");
}

void addRawQueue(const std::string& name) { admin("lpadmin -p " + name + " -E -v " + device(name)); }

void addClass(const std::string& name, const std::vector<std::string>& members)
{
    // lpadmin -c creates the class along with its first member, so there is no separate step for
    // it. With no members there would be no class, and cupsaccept below would fail the test.
    for (const std::string& member : members)
        admin("lpadmin -p " + member + " -c " + name);
    admin("cupsaccept " + name + " && cupsenable " + name);
}

void remove(const std::string& name) { admin("lpadmin -x " + name); }

std::map<std::string, std::string> jobAttributes(int job)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    // cupsDoRequest() frees the request itself, which leaves only the response to delete.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    std::map<std::string, std::string> attributes;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        // Separators between attribute groups have no name and are passed over.
        if (!ippGetName(a))
            continue;
        // Longer values are cut to 2047 characters.
        char value[2048] = "";
        ippAttributeString(a, value, sizeof value);
        attributes[ippGetName(a)] = value;
    }
    ippDelete(response);
    return attributes;
}

std::vector<Job> jobs(const std::string& queue)
{
    cups_job_t* list = nullptr;
    // The 0 asks for jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones, which
    // newJobs() has to see. An error gives -1, so the loop is skipped and the queue looks empty.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> result;
    for (int i = 0; i < count; ++i)
        result.push_back({list[i].id, list[i].state});
    cupsFreeJobs(count, list);
    return result;
}

// Relies on no order in the list. An empty queue gives 0, which is below any job id and so still
// serves as the starting point for newJobs().
int lastJobId(const std::string& queue)
{
    int last = 0;
    for (const Job& job : jobs(queue))
        last = std::max(last, job.id);
    return last;
}

std::vector<Job> newJobs(const std::string& queue, int after, bool waitForCompletion, int timeout)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(timeout);
    for (;;) {
        // Built anew on each pass, so the states returned are those of the latest query.
        std::vector<Job> found;
        bool pending = false;
        for (const Job& job : jobs(queue))
            if (job.id > after) {
                found.push_back(job);
                // Held and stopped jobs wait for someone: they are not going to finish.
                pending = pending || job.state == IPP_JSTATE_PENDING || job.state == IPP_JSTATE_PROCESSING;
            }
        // This waits for jobs to finish, not to appear: with no new job in the list, nothing is
        // pending and the empty result is returned at once. Past the deadline jobs come back
        // unfinished, so callers check the state.
        if (!waitForCompletion || !pending || steady_clock::now() > deadline)
            return found;
        std::this_thread::sleep_for(milliseconds(50));
    }
}

int onlyNewJob(const std::string& queue, int before)
{
    const auto jobs = newJobs(queue, before);
    EXPECT_EQ(jobs.size(), 1u) << queue;
    if (jobs.size() != 1)
        return -1;
    // A job in another state fails the test, yet its id is still returned; -1 is kept for a wrong
    // number of jobs.
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << queue;
    return jobs[0].id;
}

std::map<int, int> loggedPages(const std::string& queue)
{
    // Lines read "QUEUE USER JOB [DATE] total PAGES ...".
    std::map<int, int> pages;
    std::istringstream lines(run("cat '" + harnessDir() + "/log/page_log'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, user, date, zone, total;
        int job = 0, count = 0;
        // The bracketed date holds a space before its zone, so it is read as two words.
        // "report-pdf user 12 [DATE ZONE] total 3" adds 3 to job 12.
        fields >> name >> user >> job >> date >> zone >> total >> count;
        if (name == queue && total == "total")
            pages[job] += count;
    }
    return pages;
}

// Pads the id to five digits: job 12 gives d00012-001, while a six-digit id is written whole.
std::string spooledDocument(int job)
{
    char name[32];
    std::snprintf(name, sizeof name, "/d%05d-001", job);
    return harnessDir() + "/spool" + name;
}

std::string output(const std::string& queue) { return harnessDir() + "/out/" + queue + ".pdf"; }

// By the harness's real folder: the backend runs as the scheduler's user,
// who may not pass through a link in a home closed to others.
std::string device(const std::string& queue)
{
    // canonicalPath() is empty for a folder that does not exist, so the harness directory must be
    // there before a queue is added.
    return "pdf-out:" + QDir(QString::fromStdString(harnessDir())).canonicalPath().toStdString() + "/out/" + queue
           + ".pdf";
}

namespace {

// The colon belongs to the match, so "Page" cannot match the line "Pages:". For "Pages:   3" the
// search for the value starts at index 6, just past the colon, and gives "3". A field that is not
// listed gives an empty string, which pages() turns into 0.
std::string infoField(const std::string& pdf, const std::string& field)
{
    std::istringstream lines(run("pdfinfo '" + pdf + "'"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(' ', field.size() + 1));
    return {};
}

} // namespace

int pages(const std::string& pdf) { return std::atoi(infoField(pdf, "Pages").c_str()); }

QString pageSize(const std::string& pdf) { return QString::fromStdString(infoField(pdf, "Page size")); }

std::vector<PdfImage> images(const std::string& pdf)
{
    std::istringstream lines(run("pdfimages -list '" + pdf + "'"));
    std::string line;
    std::vector<PdfImage> result;
    int row = 0;
    while (std::getline(lines, line)) {
        if (row++ < 2)
            continue; // heading and rule
        std::istringstream fields(line);
        std::string page, num, type, color, comp, bpc, interp, object, id, xppi, yppi;
        PdfImage image{};
        // The order follows the columns pdfimages prints, and a column that is not needed must
        // still be read to reach the next.
        fields >> page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >> image.encoding
            >> image.interpolate >> object >> id >> xppi >> yppi;
        image.xppi = std::atof(xppi.c_str());
        image.yppi = std::atof(yppi.c_str());
        result.push_back(image);
    }
    return result;
}

QImage firstImage(const std::string& pdf)
{
    QTemporaryDir dir;
    run("pdfimages -png -f 1 -l 1 '" + pdf + "' '" + dir.path().toStdString() + "/image'");
    // Sorted by name, the numbered files put the page's first image in front.
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("image*.png")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    // The pixels are loaded here, before dir goes out of scope and deletes the files.
    return QImage(dir.filePath(files.first())).convertToFormat(QImage::Format_RGB32);
}

QSizeF pageSizePoints(const std::string& pdf)
{
    // "Page size: 595 x 842 pts (A4)" gives the media box; "Page rot" turns it.
    const QStringList size = pageSize(pdf).split(QLatin1Char(' '));
    // The words are "595", "x", "842", hence indexes 0 and 2; missing words count as 0.
    QSizeF points(size.value(0).toDouble(), size.value(2).toDouble());
    const int rotation = std::atoi(infoField(pdf, "Page rot").c_str());
    // A quarter turn swaps the sides, so 595 x 842 at 90 degrees becomes 842 x 595; at 180 it
    // stays as it is.
    return rotation % 180 ? points.transposed() : points;
}

QRectF inkBox(const std::string& pdf)
{
    QTemporaryDir dir;
    const std::string png = dir.path().toStdString() + "/page";
    // 288 samples per inch over 72 points per inch make 4 per point. Without smoothing, edges get
    // no grey samples that would blur where the ink ends.
    run("pdftoppm -png -singlefile -r 288 -aa no -aaVector no '" + pdf + "' '" + png + "'");
    const QImage page = QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
    // Starts inside out, so the first dark sample sets all four sides; right is still -1 when
    // there was none.
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            if (qGray(line[x]) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {};
    // right and bottom are the last dark samples themselves, hence the + 1: columns 40 to 79 give
    // a left edge of 10 and a width of 10 points.
    return QRectF(left / 4.0, top / 4.0, (right + 1 - left) / 4.0, (bottom + 1 - top) / 4.0);
}

std::string title(const std::string& pdf) { return infoField(pdf, "Title"); }

} // namespace queue

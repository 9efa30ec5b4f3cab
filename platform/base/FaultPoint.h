#pragma once

// Fault points: the places where a test build can make a call of the layer
// into Qt, CUPS, the system or its own drawing calls fail the way that call
// really fails, by its error return (and the error state its library sets) or
// what it throws, to prove that every caller takes the path the real failure
// takes.
//
// Only a build with REPORTPRINT_FAULTS has them (the tests link such a build of
// the files that hold points); everywhere else fails() is the constant false,
// so the program carries no trace of them.

// Every point, once: X(id, name, how the call fails).
#define REPORTPRINT_FAULT_POINTS(X)                                                                                    \
    X(GetDIB, "GetDIB", "returns false")                                                                               \
    X(StretchDIBits, "StretchDIBits", "returns 0 and draws nothing")                                                   \
    X(CaptureImage, "QImage of the capture", "is null, as when its memory cannot be had")                              \
    X(PainterBegin, "QPainter::begin", "returns false")                                                                \
    X(PainterEnd, "QPainter::end", "ends the painter and returns false")                                               \
    X(ClipboardSetMimeData, "QClipboard::setMimeData", "drops the data, as a session without a clipboard does")        \
    X(ClipboardImage, "QClipboard::image", "is null")                                                                  \
    X(HttpConnect2, "httpConnect2", "returns null with errno ECONNREFUSED")                                            \
    X(CupsGetDests2, "cupsGetDests2", "returns 0 destinations after the service refused the request")                  \
    X(CupsGetNamedDest, "cupsGetNamedDest", "returns null after the service refused the request")                      \
    X(CupsCopyDestInfo, "cupsCopyDestInfo", "returns null after the service refused the request")                      \
    X(CupsCreateDestJob, "cupsCreateDestJob", "returns the service's refusal with job id 0")                           \
    X(CupsStartDestDocument, "cupsStartDestDocument", "returns HTTP_STATUS_ERROR after the service refused")           \
    X(CupsWriteRequestData, "cupsWriteRequestData", "returns HTTP_STATUS_ERROR: the connection broke, nothing sent")   \
    X(CupsGetResponse, "cupsGetResponse", "returns null: the connection broke before the answer")                      \
    X(ReleaseJob, "Release-Job", "is answered with the service's refusal")                                            \
    X(StartThread, "std::jthread", "throws std::system_error (EAGAIN): no thread can be had")

namespace faults {

enum class Point {
#define REPORTPRINT_FAULT_ID(id, name, failure) id,
    REPORTPRINT_FAULT_POINTS(REPORTPRINT_FAULT_ID)
#undef REPORTPRINT_FAULT_ID
};

#ifdef REPORTPRINT_FAULTS

// True when the call at point is to fail this time.
bool fails(Point point);

struct PointInfo {
    Point point;
    const char* name;
    const char* failure;
};
inline constexpr PointInfo kPoints[] = {
#define REPORTPRINT_FAULT_INFO(id, name, failure) {Point::id, name, failure},
    REPORTPRINT_FAULT_POINTS(REPORTPRINT_FAULT_INFO)
#undef REPORTPRINT_FAULT_INFO
};
const PointInfo& info(Point point);

// For tests: the call at point fails the nth time it is reached from now on,
// and only then; failAt() clears it. failures() is 1 once it has failed.
void failAt(Point point, int nth = 1);
void failAt();
int failures();

#else

constexpr bool fails(Point) { return false; }

#endif

} // namespace faults

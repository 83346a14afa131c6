/*
 * Builds the list of other programs' windows that can be recorded by questioning the X server
 * about one candidate after another. listX11Windows takes the candidates from listWindows, then
 * opens a Session, which looks up its atoms once and serves as the property reader for the helper
 * functions. Windows are filtered first and photographed afterwards, so pictures are taken only of
 * those that stay. Names and titles are read last, each with fallbacks that end in a fixed word.
 * Requests wait for their replies one by one, and a window that vanishes midway simply yields no
 * reply.
 */
#include "app/X11WindowList.h"

#include "app/AppLogging.h"
#include "capture/RecordingError.h"
#include "capture/WindowList.h"
#include "capture/WindowPixmap.h"
#include "capture/X11Connection.h"
#include "capture/XcbReply.h"

#include <QFile>
#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace tavelo {

namespace {

// Indices into Session's atoms_. The name table in the constructor must keep this same order,
// because the two are matched by position alone; atomCount stays last, since it sizes both arrays.
enum Atom {
    wmState,
    windowType,
    typeNormal,
    typeDialog,
    netWmState,
    stateHidden,
    netWmName,
    atomCount,
};

// The window types the list leaves out; a type list is read up to its first standard type.
constexpr const char* kOtherTypes[] = {
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

// The window properties the list reads, over one connection.
class Session {
public:
    explicit Session(const QString& display)
        : x11_(display)
    {
        // Without a usable connection the atoms stay zero and no request is sent, so callers must
        // check isOpen() before reading properties.
        if (!isOpen()) return;
        static constexpr const char* names[atomCount]
            = { "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                  "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_NAME" };
        for (int i = 0; i < atomCount; ++i)
            atoms_[i] = intern(names[i]);
        for (const char* type : kOtherTypes)
            otherTypes_.push_back(intern(type));
    }

    bool isOpen() const { return x11_.screen() && !x11_.hasError(); }
    const X11Connection& x11() const { return x11_; }
    xcb_connection_t* connection() const { return x11_.get(); }
    xcb_window_t root() const { return x11_.root(); }
    xcb_atom_t atom(Atom atom) const { return atoms_[atom]; }
    bool isOtherType(xcb_atom_t type) const
    {
        return std::find(otherTypes_.begin(), otherTypes_.end(), type) != otherTypes_.end();
    }

    // The property's raw bytes; nothing when it is absent.
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        // The length limit counts 4-byte units, so 1 << 20 reads up to 4 MiB in one request. A
        // property stored under a type other than the one asked for comes back as an empty array,
        // not as nothing: the server reports its real type but sends no value. The bytes are
        // copied because the reply is freed on return.
        xcb_connection_t* c = connection();
        auto reply = xcbReply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 20), nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        std::vector<std::uint32_t> values;
        // An empty property (a window in no state) leaves no buffer to copy into.
        if (const auto bytes = property(window, name, type); bytes && bytes->size() >= 4) {
            // Only whole 4-byte values count: 12 bytes give three, and 10 bytes would give two
            // with the rest ignored.
            values.resize(std::size_t(bytes->size()) / 4);
            std::memcpy(values.data(), bytes->constData(), values.size() * 4);
        }
        return values;
    }

private:
    xcb_atom_t intern(const char* name) const
    {
        xcb_connection_t* c = connection();
        // The 0 asks the server to create an atom that does not exist yet, so a name no program
        // has used still gets a value. XCB_ATOM_NONE is left for a failed request.
        auto reply = xcbReply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    X11Connection x11_;
    xcb_atom_t atoms_[atomCount] {};
    std::vector<xcb_atom_t> otherTypes_;
};

// Walks the window's type list in its order of preference and lets the first type it knows decide.
// A list of an unknown type followed by the dialog type is accepted, while one that starts with
// the dock type is refused even if the normal type follows.
bool hasOfferedType(const Session& session, xcb_window_t window)
{
    for (std::uint32_t type : session.cardinals(window, session.atom(windowType), XCB_ATOM_ATOM)) {
        if (type == session.atom(typeNormal) || type == session.atom(typeDialog)) return true;
        if (session.isOtherType(type)) return false;
    }
    return true; // no type, or none of the standard ones: a normal window
}

// Asks both conventions, since a window manager may maintain only one of them: the hidden state in
// _NET_WM_STATE, then the older WM_STATE.
bool isMinimised(const Session& session, xcb_window_t window)
{
    const auto states = session.cardinals(window, session.atom(netWmState), XCB_ATOM_ATOM);
    if (std::find(states.begin(), states.end(), session.atom(stateHidden)) != states.end()) return true;
    constexpr std::uint32_t iconicState = 3;
    // WM_STATE serves as both the name and the type of this property. Its first value is the
    // state; what follows is not needed.
    const auto icccm = session.cardinals(window, session.atom(wmState), session.atom(wmState));
    return !icccm.empty() && icccm.front() == iconicState;
}

// Returns the text up to the first NUL, without surrounding blanks. A title made only of spaces
// therefore counts as empty, and the caller moves on to its next source.
QString textProperty(const Session& session, xcb_window_t window, xcb_atom_t name)
{
    const auto bytes = session.property(window, name, XCB_ATOM_ANY);
    if (!bytes) return {};
    // UTF8_STRING, or STRING (Latin-1); COMPOUND_TEXT is read as UTF-8, right for its ASCII part.
    QByteArray text = *bytes;
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    return QString::fromUtf8(text).trimmed();
}

QString programName(const Session& session, xcb_window_t window, std::optional<std::uint32_t> pid)
{
    if (const auto wmClass = session.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        // Two NUL-terminated strings: the instance name, then the class name.
        const QList<QByteArray> parts = wmClass->split('\0');
        // The class name is the second part: "navigator\0Firefox\0" splits into "navigator",
        // "Firefox" and an empty rest, giving "Firefox". A missing or blank class falls through to
        // the process name.
        if (parts.size() >= 2 && !parts[1].trimmed().isEmpty()) return QString::fromUtf8(parts[1]).trimmed();
    }
    if (pid) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
        if (comm.open(QIODevice::ReadOnly)) {
            // The kernel ends this name with a newline, which trimming removes.
            const QString command = QString::fromUtf8(comm.readAll()).trimmed();
            if (!command.isEmpty()) return command;
        }
    }
    return QStringLiteral("App");
}

} // namespace

QSize thumbnailSize(QSize window)
{
    const int width = WindowListRules::kThumbnailWidth;
    // Multiplies before dividing, in 64 bits, to keep precision without overflow: 1920 × 1080
    // gives 1080 * 520 / 1920 = 292. The max guards against division by zero for a window without
    // width, and the result is held between 2 and 32768 for extremely flat or tall windows.
    const long long height = (long long)window.height() * width / std::max(1, window.width());
    return { width, height < 3 ? 2 : int(std::min<long long>(height, 1 << 15)) };
}

WindowListing listX11Windows(const QString& display, pid_t ownProcess)
{
    WindowListing listing;
    std::vector<ListedWindow> candidates;
    try {
        candidates = listWindows(display);
    } catch (const RecordingError&) {
        qCInfo(appLog) << "window list: no X display" << display;
        return listing;
    }
    const Session session(display);
    if (!session.isOpen()) {
        qCInfo(appLog) << "window list: no X display" << display;
        return listing;
    }
    // From here on the display counts as read, so an empty list means that no window qualified,
    // which differs from the early returns above.
    listing.listed = true;
    xcb_connection_t* c = session.connection();

    struct Kept {
        xcb_window_t window;
        std::optional<std::uint32_t> pid;
        QSize size;
    };
    std::vector<Kept> kept;
    for (const ListedWindow& candidate : candidates) {
        const xcb_window_t window = candidate.id;
        // The limit counts windows kept, not candidates seen, so a refused window takes no place.
        // Checking first also saves the requests for candidates that could no longer be added.
        if (int(kept.size()) == WindowListRules::kMostChoices) break;
        auto attributes
            = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect)
            continue;
        auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!geometry || geometry->width < WindowListRules::kMinimumWidth
            || geometry->height < WindowListRules::kMinimumHeight)
            continue;
        if (!hasOfferedType(session, window) || isMinimised(session, window)) continue;
        // Compares process ids, so this needs the candidate to carry one; a window without a pid
        // is kept.
        if (candidate.pid && pid_t(*candidate.pid) == ownProcess) continue;
        std::optional<std::uint32_t> pid;
        if (candidate.pid) pid = std::uint32_t(*candidate.pid);
        const QSize size(geometry->width, geometry->height);
        kept.push_back({ window, pid, size });
    }

    // From each window's own picture, so covered windows show what they hold.
    std::vector<xcb_window_t> ids;
    for (const Kept& window : kept)
        ids.push_back(window.window);
    // The pictures are matched to kept by index below, so both must stay in the same order, with a
    // null image holding the place of a window that could not be read.
    const std::vector<QImage> pictures = readWindowPictures(session.x11(), ids);

    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Kept& window = kept[i];
        WindowChoice choice;
        choice.id = window.window;
        choice.app = programName(session, window.window, window.pid);
        choice.title = textProperty(session, window.window, session.atom(netWmName));
        // Titles come from the UTF-8 property first, then the older WM_NAME, then the program's
        // name, which is never empty because programName ends in "App".
        if (choice.title.isEmpty()) choice.title = textProperty(session, window.window, XCB_ATOM_WM_NAME);
        if (choice.title.isEmpty()) choice.title = choice.app;
        const QImage& picture = pictures[i];
        // thumbnailSize has already worked out the proportions, so the scaling fills that size
        // exactly. A window without a picture is still offered, with a null image.
        if (!picture.isNull())
            choice.image
                = picture.scaled(thumbnailSize(window.size), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        else
            qCInfo(appLog) << "window list: no thumbnail of window" << window.window;
        listing.choices.push_back(std::move(choice));
    }
    return listing;
}

} // namespace tavelo

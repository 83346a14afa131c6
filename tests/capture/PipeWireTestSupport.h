#pragma once

#include "capture/PipeWireStream.h"
#include "capture/PortalFrame.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tavelo::test {

// A PipeWire server and its session manager (which links a reader to the node it asks for) in a
// runtime folder of their own, so no other server or test sees them.
class PipeWireServer {
public:
    PipeWireServer();
    ~PipeWireServer();

    // Why the server couldn't be started (its programs are not installed, or it did not come up);
    // empty when it runs.
    const QString& problem() const { return problem_; }
    // A new connection to the server, as the ScreenCast portal hands one out.
    int connect() const;

private:
    QTemporaryDir runtime_;
    QProcess pipewire_;
    QProcess sessionManager_;
    QString problem_;
};

// A video source node on the server, as the desktop's stream of a monitor or window: pictures in
// one byte order, each with a time stamp and, when given, a crop and a pointer.
class PipeWireProducer {
public:
    struct Picture {
        QImage image; // RGB32; sent in the producer's byte order
        std::optional<QRect> crop;
        std::optional<QPoint> pointer;
        std::int64_t pts = 0; // nanoseconds; 0 sends none
        bool pointerOnly = false; // a buffer with cursor data and no picture
    };

    PipeWireProducer(const PipeWireServer& server, PortalPixelFormat format, QSize size);
    ~PipeWireProducer();

    // The node id once the server knows the source (0 when it never came).
    std::uint32_t node() const;
    // A reader is linked to the node.
    bool isStreaming() const;
    // Sends a picture the next time the server asks; false when the stream is gone.
    bool send(const Picture& picture);
    // Ends the stream, as the desktop's "stop sharing" does.
    void end();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// `image` as the bytes of `format`, `stride` bytes a row.
std::vector<std::uint8_t> bytesOf(const QImage& image, PortalPixelFormat format, int stride);

// Tests that read streams of one PipeWire server, started once for their suite; they skip where
// the server does not start.
class OnPipeWireServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PipeWireServer; }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        if (!server_->problem().isEmpty())
            GTEST_SKIP() << "no PipeWire server for these tests: " << server_->problem().toStdString();
    }

    // A reader of `node`, started.
    static std::unique_ptr<PipeWireStream> startedStream(
        std::uint32_t node, PipeWireStream::Options options = {})
    {
        options.node = node;
        EXPECT_NE(node, 0u);
        auto stream = std::make_unique<PipeWireStream>();
        QString error;
        EXPECT_TRUE(stream->start(server_->connect(), options, &error)) << error.toStdString();
        return stream;
    }

    static inline PipeWireServer* server_ = nullptr;
};

} // namespace tavelo::test

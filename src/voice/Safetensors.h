#pragma once

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace tavelo {

// A safetensors file as the Kokoro files come: 8 bytes of little-endian header length, a JSON
// header naming each tensor's dtype, shape and byte range, then the tensor data. Only the header
// is read to check a file, so checking the large weights file costs next to nothing.
class Safetensors {
public:
    struct Tensor {
        QString dtype;
        std::vector<qint64> shape;
        qint64 begin = 0; // byte range within the data
        qint64 end = 0;
    };

    static constexpr qint64 kMaxHeaderSize = 100'000'000;

    // Reads and checks the header. Nothing, with the reason in `error`, for a file that is not a
    // well-formed safetensors file.
    static std::optional<Safetensors> open(const QString& path, QString* error = nullptr);
    // Whether `path` is a well-formed safetensors file holding a tensor named `requiredTensor`
    // (any file when it is empty).
    static bool isValid(const QString& path, const QString& requiredTensor = {});

    const QMap<QString, Tensor>& tensors() const { return tensors_; }
    // A BF16, F16 or F32 tensor's values as floats; nothing when it is absent, of another type
    // or its byte range does not match its shape.
    std::optional<std::vector<float>> readFloats(const QString& name) const;

private:
    QString path_;
    qint64 dataStart_ = 0;
    qint64 dataSize_ = 0;
    QMap<QString, Tensor> tensors_;
};

} // namespace tavelo

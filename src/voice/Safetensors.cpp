#include "voice/Safetensors.h"

#include <QFile>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace tavelo {

namespace {

using Json = nlohmann::json;

// Whole numbers written as 12, 12.0 or 1.2e1 alike, up to 9·10¹⁵ (exact in a double).
std::optional<qint64> nonNegativeInteger(const Json& value)
{
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (number < 0 || number != std::floor(number) || number > 9.0e15) return std::nullopt;
    return qint64(number);
}

bool isMetadata(const Json& value)
{
    if (value.is_null()) return true;
    if (!value.is_object()) return false;
    for (const auto& [key, text] : value.items()) {
        if (!text.is_string()) return false;
    }
    return true;
}

int bytesPerValue(const QString& dtype)
{
    if (dtype == QLatin1String("F32")) return 4;
    if (dtype == QLatin1String("F16") || dtype == QLatin1String("BF16")) return 2;
    return 0;
}

float halfToFloat(quint16 half)
{
    const quint32 sign = quint32(half & 0x8000) << 16;
    quint32 exponent = (half >> 10) & 0x1F;
    quint32 mantissa = half & 0x3FF;
    quint32 bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
        }
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

std::optional<Safetensors> Safetensors::open(const QString& path, QString* error)
{
    auto reject = [error](const QString& reason) -> std::optional<Safetensors> {
        if (error) *error = reason;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return reject(file.errorString());
    const qint64 fileSize = file.size();
    const QByteArray lengthBytes = file.read(8);
    if (lengthBytes.size() != 8) return reject(QStringLiteral("The file is too short."));
    const quint64 headerLength = qFromLittleEndian<quint64>(lengthBytes.constData());
    if (headerLength == 0 || headerLength >= quint64(kMaxHeaderSize) || qint64(headerLength) > fileSize - 8) {
        return reject(QStringLiteral("The header length does not fit the file."));
    }
    const QByteArray header = file.read(qint64(headerLength));
    if (header.size() != qint64(headerLength)) return reject(file.errorString());
    const Json document = Json::parse(header.constBegin(), header.constEnd(), nullptr, false);
    if (!document.is_object()) return reject(QStringLiteral("The header is not a JSON object."));

    Safetensors result;
    result.path_ = path;
    result.dataStart_ = 8 + qint64(headerLength);
    result.dataSize_ = fileSize - result.dataStart_;
    for (const auto& [key, entry] : document.items()) {
        const QString name = QString::fromStdString(key);
        if (key == "__metadata__") {
            if (!isMetadata(entry)) return reject(QStringLiteral("The metadata is not a map of texts."));
            continue;
        }
        const QString bad = QStringLiteral("The tensor \"%1\" is malformed.").arg(name);
        if (!entry.is_object()) return reject(bad);
        Tensor tensor;
        const auto dtype = entry.find("dtype");
        if (dtype == entry.end() || !dtype->is_string()) return reject(bad);
        tensor.dtype = QString::fromStdString(dtype->get<std::string>());
        const auto shape = entry.find("shape");
        if (tensor.dtype.isEmpty() || shape == entry.end() || !shape->is_array()) return reject(bad);
        for (const Json& dimension : *shape) {
            const std::optional<qint64> size = nonNegativeInteger(dimension);
            if (!size) return reject(bad);
            tensor.shape.push_back(*size);
        }
        const auto offsets = entry.find("data_offsets");
        if (offsets == entry.end() || !offsets->is_array() || offsets->size() != 2) return reject(bad);
        const std::optional<qint64> begin = nonNegativeInteger((*offsets)[0]);
        const std::optional<qint64> end = nonNegativeInteger((*offsets)[1]);
        if (!begin || !end || *begin > *end || *end > result.dataSize_) return reject(bad);
        tensor.begin = *begin;
        tensor.end = *end;
        result.tensors_.insert(name, tensor);
    }
    return result;
}

bool Safetensors::isValid(const QString& path, const QString& requiredTensor)
{
    const std::optional<Safetensors> file = open(path);
    return file && (requiredTensor.isEmpty() || file->tensors().contains(requiredTensor));
}

std::optional<std::vector<float>> Safetensors::readFloats(const QString& name) const
{
    const auto found = tensors_.constFind(name);
    if (found == tensors_.constEnd()) return std::nullopt;
    const Tensor& tensor = *found;
    const int width = bytesPerValue(tensor.dtype);
    if (width == 0) return std::nullopt;
    qint64 count = 1;
    for (qint64 dimension : tensor.shape) {
        if (dimension > 0 && count > (qint64(1) << 40) / dimension) return std::nullopt;
        count *= dimension;
    }
    if (tensor.end - tensor.begin != count * width) return std::nullopt;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(dataStart_ + tensor.begin)) return std::nullopt;
    const QByteArray bytes = file.read(tensor.end - tensor.begin);
    if (bytes.size() != tensor.end - tensor.begin) return std::nullopt;

    std::vector<float> values(static_cast<size_t>(count));
    const char* data = bytes.constData();
    for (qint64 i = 0; i < count; ++i) {
        if (width == 4) {
            values[size_t(i)] = qFromLittleEndian<float>(data + i * 4);
        } else {
            const quint16 raw = qFromLittleEndian<quint16>(data + i * 2);
            if (tensor.dtype == QLatin1String("BF16")) {
                const quint32 bits = quint32(raw) << 16;
                std::memcpy(&values[size_t(i)], &bits, sizeof(float));
            } else {
                values[size_t(i)] = halfToFloat(raw);
            }
        }
    }
    return values;
}

} // namespace tavelo

#include "support/RandomWhisperModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFloat16>
#include <QSaveFile>

#include <random>
#include <vector>

namespace tavelo::test {

namespace {

constexpr int kVocabulary = 51864;
constexpr int kAudioContext = 1500;
constexpr int kTextContext = 448;
constexpr int kMels = 80;

class ModelWriter {
public:
    ModelWriter(QIODevice& file, WhisperShape shape)
        : file_(file)
        , width_(shape.width)
    {
        put(0x67676d6cu); // "ggml"
        // The last value is the file type: 16-bit float matrices.
        for (int value : { kVocabulary, kAudioContext, shape.width, shape.heads, shape.layers, kTextContext,
                 shape.width, shape.heads, shape.layers, kMels, 1 })
            put(value);
        // Mel filters: 80 × 201.
        put(kMels);
        put(201);
        for (int i = 0; i < kMels * 201; ++i)
            put(float(random_() % 1000) / 100000.0f);
        // The byte-level tokens before the special ones; token 220 is the space.
        put(50256);
        for (int i = 0; i < 50256; ++i) {
            const QByteArray token = i == 220 ? QByteArray(" ")
                : i % 3 == 0                  ? " w" + QByteArray::number(i)
                                              : "x" + QByteArray::number(i);
            put(quint32(token.size()));
            file_.write(token);
        }
        tensor("encoder.positional_embedding", { width_, kAudioContext });
        tensor("encoder.conv1.weight", { 3, kMels, width_ });
        tensor("encoder.conv1.bias", { 1, width_ });
        tensor("encoder.conv2.weight", { 3, width_, width_ });
        tensor("encoder.conv2.bias", { 1, width_ });
        tensor("encoder.ln_post.weight", { width_ }, 1.0f);
        tensor("encoder.ln_post.bias", { width_ });
        for (int layer = 0; layer < shape.layers; ++layer)
            block("encoder.blocks." + QByteArray::number(layer) + '.', false);
        tensor("decoder.positional_embedding", { width_, kTextContext });
        tensor("decoder.token_embedding.weight", { width_, kVocabulary });
        tensor("decoder.ln.weight", { width_ }, 1.0f);
        tensor("decoder.ln.bias", { width_ });
        for (int layer = 0; layer < shape.layers; ++layer)
            block("decoder.blocks." + QByteArray::number(layer) + '.', true);
    }

private:
    template <typename T> void put(T value)
    {
        file_.write(reinterpret_cast<const char*>(&value), sizeof value);
    }

    // Weights drawn around 0 (or around `centre` for layer-norm gains); matrices and convolution
    // kernels in 16-bit floats, everything else in 32-bit ones.
    void tensor(const QByteArray& name, const std::vector<int>& shape, float centre = 0)
    {
        const bool half = name.endsWith(".weight") && shape.size() >= 2;
        put(int(shape.size()));
        put(int(name.size()));
        put(half ? 1 : 0);
        qint64 count = 1;
        for (int dimension : shape) {
            put(dimension);
            count *= dimension;
        }
        file_.write(name);
        std::normal_distribution<float> spread(centre, 0.02f);
        QByteArray data;
        data.reserve(count * (half ? 2 : 4));
        for (qint64 i = 0; i < count; ++i) {
            const float value = spread(random_);
            if (half) {
                const qfloat16 short_(value);
                data.append(reinterpret_cast<const char*>(&short_), sizeof short_);
            } else {
                data.append(reinterpret_cast<const char*>(&value), sizeof value);
            }
        }
        file_.write(data);
    }

    void block(const QByteArray& prefix, bool decoder)
    {
        QList<QByteArray> attentions { "attn" };
        if (decoder) attentions.append("cross_attn");
        for (const QByteArray& attention : attentions) {
            tensor(prefix + attention + "_ln.weight", { width_ }, 1.0f);
            tensor(prefix + attention + "_ln.bias", { width_ });
            tensor(prefix + attention + ".query.weight", { width_, width_ });
            tensor(prefix + attention + ".query.bias", { width_ });
            tensor(prefix + attention + ".key.weight", { width_, width_ });
            tensor(prefix + attention + ".value.weight", { width_, width_ });
            tensor(prefix + attention + ".value.bias", { width_ });
            tensor(prefix + attention + ".out.weight", { width_, width_ });
            tensor(prefix + attention + ".out.bias", { width_ });
        }
        tensor(prefix + "mlp_ln.weight", { width_ }, 1.0f);
        tensor(prefix + "mlp_ln.bias", { width_ });
        tensor(prefix + "mlp.0.weight", { width_, 4 * width_ });
        tensor(prefix + "mlp.0.bias", { 4 * width_ });
        tensor(prefix + "mlp.2.weight", { 4 * width_, width_ });
        tensor(prefix + "mlp.2.bias", { width_ });
    }

    QIODevice& file_;
    int width_;
    std::mt19937 random_ { 30 };
};

} // namespace

bool writeRandomWhisperModel(const QString& path, WhisperShape shape)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    ModelWriter writer(file, shape);
    return file.commit();
}

QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result().toHex();
}

} // namespace tavelo::test

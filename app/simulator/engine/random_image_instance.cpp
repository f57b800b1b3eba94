/*
 * Supplies image files from a folder, one per call, as bytes with a file name and, for known
 * extensions, a content type. The constructor lists the folder once, keeps the files whose
 * extension and size are accepted and sorts them, so files added later are not seen. next chooses
 * a path at random or in turn and reads the file at that moment, throwing if that fails. The
 * constructor throws on an empty list, which is why next can index and take a modulo without a
 * check.
 */
#include "app/simulator/engine/generator_exception.h"
#include "app/simulator/engine/generator_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// The largest image a sample publishes. The folder's files are measured when
// it is listed, and a chosen file is read no further than this, so one that
// grew since is refused rather than read whole.
constexpr qint64 kMaxImageBytes = 500'000;

QString fileNameOf(const QString& path) {
    // Both kinds of slash count on every platform. If neither occurs, both searches give -1 and
    // the whole text is the name.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

QString extensionOf(const QString& path) {
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts, and it stays in the result: "a.b.PNG" gives ".png". An accepted
    // extension therefore has to be given with its dot to match.
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

std::optional<QString> contentTypeOf(const QString& extension) {
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")) return QStringLiteral("image/jpeg");
    if (extension == QLatin1String(".png")) return QStringLiteral("image/png");
    if (extension == QLatin1String(".gif")) return QStringLiteral("image/gif");
    if (extension == QLatin1String(".webp")) return QStringLiteral("image/webp");
    // An accepted extension outside this list is still published, just without a content type.
    return std::nullopt;
}

class RandomImageInstance final : public GeneratorInstance {
public:
    RandomImageInstance(std::shared_ptr<const RandomImageGenerator> g, std::shared_ptr<RandomSource> random)
        : _g(std::move(g)), _random(std::move(random)) {
        const QString folder = _g->folderPath;
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) throw GeneratorException(GeneratorError::imageFolderNotFound, folder);
        QStringList accepted;
        // Lower case here matches the lower case extensionOf returns, so the comparison ignores
        // case.
        for (const QString& e : _g->extensions) accepted << e.trimmed().toLower();
        const QDir dir(folder);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!entry.isFile()) continue;
            if (!accepted.contains(extensionOf(entry.fileName()))) continue;
            if (entry.size() > kMaxImageBytes) continue;
            _files << entry.filePath();
        }
        // Plain character-code order of the full paths.
        std::sort(_files.begin(), _files.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
        if (_files.isEmpty()) throw GeneratorException(GeneratorError::noUsableImages, folder);
    }

    GeneratedValue next(const DateTime&, qint64) override {
        QString path;
        if (_g->order == PickOrder::random) {
            path = _files.at(qsizetype(_random->below(std::uint64_t(_files.size()))));
        } else {
            path = _files.at(_position);
            // The position moves on before the file is opened, so after an unreadable file the
            // next call goes on with the following one instead of failing on the same file again.
            // With 3 files, 2 is followed by 0.
            _position = (_position + 1) % _files.size();
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw GeneratorException(GeneratorError::imageUnreadable, path);
        // One byte more than allowed is requested: a file of exactly 500,000 bytes passes, while
        // the 500,001st byte proves a file too large.
        QByteArray content = file.read(kMaxImageBytes + 1);
        // read returns whatever it got before a failure, so the error state has to be checked as
        // well as the size.
        if (file.error() != QFileDevice::NoError || content.size() > kMaxImageBytes) {
            throw GeneratorException(GeneratorError::imageUnreadable, path);
        }
        GeneratedValue v;
        v.bytes = std::move(content);
        v.contentType = contentTypeOf(extensionOf(path));
        v.fileName = fileNameOf(path);
        return v;
    }

private:
    std::shared_ptr<const RandomImageGenerator> _g;
    std::shared_ptr<RandomSource> _random;
    QStringList _files;
    qsizetype _position = 0;
};

}  // namespace

std::unique_ptr<GeneratorInstance> generator_detail::randomImageInstance(std::shared_ptr<const RandomImageGenerator> generator,
                                                                          const GeneratorContext& context) {
    return std::make_unique<RandomImageInstance>(std::move(generator), context.random);
}

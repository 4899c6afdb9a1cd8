// Build tool: writes the launcher image at the icon theme's sizes.
//
//   orvel_icon_sizes <image> <theme folder> <icon name> <size>...
//
// writes <theme folder>/<size>x<size>/apps/<icon name>.png for each size,
// scaled smoothly from the image. Exit code 1 when the image cannot be read
// or a file cannot be written (the build stops), 0 otherwise.
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <image> <theme folder> <icon name> <size>...\n", argv[0]);
    return 1;
  }
  const QImage source(QString::fromLocal8Bit(argv[1]));
  if (source.isNull()) {
    std::fprintf(stderr, "cannot read the image %s\n", argv[1]);
    return 1;
  }
  const QString theme = QString::fromLocal8Bit(argv[2]);
  const QString name = QString::fromLocal8Bit(argv[3]);
  for (int i = 4; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || size <= 0) {
      std::fprintf(stderr, "not a size: %s\n", argv[i]);
      return 1;
    }
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
    const QImage icon = source.size() == QSize(size, size)
                            ? source
                            : source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!QDir().mkpath(folder) || !icon.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
      std::fprintf(stderr, "cannot write the %dx%d icon into %s\n", size, size, qPrintable(folder));
      return 1;
    }
  }
  return 0;
}

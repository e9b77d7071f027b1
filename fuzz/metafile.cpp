// Windows metafiles inside RTF (pasted formulas and drawings): the checks before a converter is
// run, the converters themselves, and the drawing of the SVG they write. The first byte chooses
// WMF (even) or EMF (odd).
#include "FuzzSupport.h"

#include "core/documents/Metafile.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const auto kind = data[0] % 2 ? lv::Metafile::Kind::Emf : lv::Metafile::Kind::Wmf;
    QString error;
    const QByteArray svg = lv::Metafile::toSvg(lvfuzz::bytes(data + 1, size - 1), kind, &error);
    if (!svg.isEmpty())
        lv::Metafile::renderSvg(svg, QSize(200, 100), &error);
    // The SVG reader on its own, with the same bytes taken as SVG text.
    lv::Metafile::renderSvg(lvfuzz::bytes(data + 1, size - 1), QSize(64, 64), &error);
    return 0;
}

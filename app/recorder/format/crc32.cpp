#include "app/recorder/format/crc32.h"

#include <zlib.h>

std::uint32_t Crc32::of(QByteArrayView bytes, std::uint32_t crc, bool finish) {
    // zlib keeps its value inverted between calls; its table is built once.
    const std::uint32_t value = std::uint32_t(
        crc32_z(crc ^ 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(bytes.data()), z_size_t(bytes.size())));
    return finish ? value : value ^ 0xFFFFFFFFu;
}

#include "app/recorder/format/crc32.h"

#include <isa-l/crc.h>

std::uint32_t Crc32::of(QByteArrayView bytes, std::uint32_t crc, bool finish) {
    // ISA-L computes zlib's CRC-32 (the gzip one) with carry-less
    // multiplication, several times faster than zlib's tables; like zlib it
    // takes and gives the finished value, so the register is inverted around it.
    const std::uint32_t value = crc32_gzip_refl(crc ^ 0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                std::uint64_t(bytes.size()));
    return finish ? value : value ^ 0xFFFFFFFFu;
}

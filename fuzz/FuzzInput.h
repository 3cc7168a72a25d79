// Takes typed values off the front of a fuzzer's input. Past the end every
// value reads as zero, so any input, even an empty one, is a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class CFuzzInput {
public:
    CFuzzInput(const std::uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    std::uint8_t TakeByte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    bool AtEnd() const { return m_nPos >= m_nSize; }

    template <typename T> T TakeRaw() {
        unsigned char buf[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T); ++i)
            buf[i] = TakeByte();
        T v;
        std::memcpy(&v, buf, sizeof(T));
        return v;
    }

    int TakeInt() { return TakeRaw<std::int32_t>(); }

    // Any double at all, NaN and infinities included, or one of the values
    // that matter most for the view's arithmetic.
    double TakeDouble() {
        static const double kSpecial[] = {0.0,   -0.0,  1.0,    -1.0, 0.5,  22.5,   360.0, 1e-300,
                                          1e300, 1e308, -1e308, 1e6,  1e-6, 4000.0, 100.0, 1e-9};
        const std::uint8_t nMode = TakeByte();
        if (nMode < 128) return kSpecial[nMode % (sizeof kSpecial / sizeof kSpecial[0])];
        if (nMode < 192) return static_cast<double>(static_cast<std::int16_t>(TakeRaw<std::uint16_t>()));
        return TakeRaw<double>();
    }

    // What is left, as bytes.
    std::string TakeRest() {
        std::string s(reinterpret_cast<const char*>(m_pData + m_nPos), m_nSize - m_nPos);
        m_nPos = m_nSize;
        return s;
    }

private:
    const std::uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

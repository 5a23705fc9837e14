// Arithmetic in the extended format: a 64-bit significand, each operation
// rounded to nearest with ties to even, as the x87 does at its default
// precision. Written out in integers so that every target, compiler and set
// of floating-point flags gives the same results; the marker rescale is
// defined in this format.
//
// The operands here are 32-bit integers and a few operations on them, far
// from the format's exponent limits, so there are no infinities, NaNs or
// subnormals; dividing by zero is the caller's to avoid.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <utility>

class Extended {
public:
    constexpr Extended() = default;
    constexpr explicit Extended(int value)
    {
        const bool negative = value < 0;
        const auto magnitude = static_cast<std::uint64_t>(value);
        *this = Rounded(negative, negative ? 0 - magnitude : magnitude, 0, false);
    }

    friend constexpr Extended operator+(Extended a, Extended b)
    {
        if (a.significand_ == 0)
            return b;
        if (b.significand_ == 0)
            return a;
        if (Magnitude(a) < Magnitude(b))
            std::swap(a, b);
        // Both significands widened with room for a carry and 62 bits below
        // the smaller one's shift; the bits shifted out past those are kept
        // as one sticky bit.
        constexpr int kRoom = 62;
        const Wide big = Wide{a.significand_} << kRoom;
        Wide small = Wide{b.significand_} << kRoom;
        const int shift = a.exponent_ - b.exponent_;
        bool sticky = false;
        if (shift >= 128) {
            sticky = true;
            small = 0;
        } else if (shift > 0) {
            sticky = (small & ((Wide{1} << shift) - 1)) != 0;
            small >>= shift;
        }
        const int exponent = a.exponent_ - kRoom;
        if (a.negative_ == b.negative_)
            return Rounded(a.negative_, big + small, exponent, sticky);
        // The true difference lies just below big - small when bits were
        // lost: one unit less, with the rest sticky.
        const Wide difference = big - small - (sticky ? 1 : 0);
        if (difference == 0 && !sticky)
            return Extended();
        return Rounded(a.negative_, difference, exponent, sticky);
    }

    friend constexpr Extended operator*(Extended a, Extended b)
    {
        if (a.significand_ == 0 || b.significand_ == 0)
            return Extended();
        return Rounded(a.negative_ != b.negative_, Wide{a.significand_} * b.significand_, a.exponent_ + b.exponent_,
                       false);
    }

    friend constexpr Extended operator/(Extended a, Extended b)
    {
        assert(b.significand_ != 0);
        if (a.significand_ == 0)
            return Extended();
        // a's significand moved up 64 bits gives a quotient of 64 or 65
        // bits; two more from the remainder leave a bit to round on. What
        // remains after those only says whether anything lies below.
        const Wide numerator = Wide{a.significand_} << 64;
        const Wide remainder = (numerator % b.significand_) << 2;
        const Wide quotient = (numerator / b.significand_) << 2 | remainder / b.significand_;
        return Rounded(a.negative_ != b.negative_, quotient, a.exponent_ - 66 - b.exponent_,
                       remainder % b.significand_ != 0);
    }

    // Toward zero, as a conversion to int does; saturated at the int range.
    constexpr int Truncated() const
    {
        constexpr int kMax = std::numeric_limits<int>::max();
        constexpr int kMin = std::numeric_limits<int>::min();
        if (significand_ == 0 || exponent_ <= -64)
            return 0;
        if (exponent_ >= 0)
            return negative_ ? kMin : kMax;
        const std::uint64_t whole = significand_ >> -exponent_;
        if (negative_)
            return whole > std::uint64_t{1} << 31 ? kMin : static_cast<int>(0 - whole);
        return whole > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<int>(whole);
    }

    constexpr bool operator==(const Extended&) const = default;

    // value = ±significand × 2^exponent, the significand's top bit set
    // (or all zero for zero).
    constexpr bool Negative() const { return negative_; }
    constexpr std::uint64_t Significand() const { return significand_; }
    constexpr int Exponent() const { return exponent_; }

private:
    __extension__ using Wide = unsigned __int128;

    // Rounds ±(wide + a sticky fraction below it) × 2^exponent to 64 bits.
    static constexpr Extended Rounded(bool negative, Wide wide, int exponent, bool sticky)
    {
        Extended r;
        if (wide == 0)
            return r;
        const int bits = 128 - (static_cast<std::uint64_t>(wide >> 64) != 0
                                    ? std::countl_zero(static_cast<std::uint64_t>(wide >> 64))
                                    : 64 + std::countl_zero(static_cast<std::uint64_t>(wide)));
        r.negative_ = negative;
        if (bits <= 64) {
            assert(!sticky);  // nothing can have been lost below so few bits
            r.significand_ = static_cast<std::uint64_t>(wide) << (64 - bits);
            r.exponent_ = exponent - (64 - bits);
            return r;
        }
        const int drop = bits - 64;
        std::uint64_t kept = static_cast<std::uint64_t>(wide >> drop);
        const Wide rest = wide & ((Wide{1} << drop) - 1);
        const Wide half = Wide{1} << (drop - 1);
        const bool up = rest > half || (rest == half && (sticky || (kept & 1) != 0));
        r.exponent_ = exponent + drop;
        if (up && ++kept == 0) {
            kept = std::uint64_t{1} << 63;
            ++r.exponent_;
        }
        r.significand_ = kept;
        return r;
    }

    // Orders magnitudes of normalised non-zero values.
    static constexpr Wide Magnitude(Extended x)
    {
        return (static_cast<Wide>(static_cast<std::uint64_t>(x.exponent_ + (1 << 20))) << 64) | x.significand_;
    }

    bool negative_ = false;
    std::uint64_t significand_ = 0;
    int exponent_ = 0;
};

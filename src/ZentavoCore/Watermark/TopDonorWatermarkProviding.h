#pragma once

#include "ZentavoCore/Watermark/TopDonorWatermark.h"

#include <asio/awaitable.hpp>

namespace zentavo::core {

// How the recording coordinator sees the Top Donor service.
class TopDonorWatermarkProviding {
public:
    virtual ~TopDonorWatermarkProviding() = default;

    // The watermark to draw now. Never fails and never touches the network.
    virtual asio::awaitable<TopDonorWatermark> currentWatermark() = 0;
    // Tries once to bring the watermark up to date. Never fails; the caller learns nothing.
    virtual asio::awaitable<void> refresh() = 0;

protected:
    TopDonorWatermarkProviding() = default;
    TopDonorWatermarkProviding(const TopDonorWatermarkProviding&) = default;
    TopDonorWatermarkProviding& operator=(const TopDonorWatermarkProviding&) = default;
};

}  // namespace zentavo::core

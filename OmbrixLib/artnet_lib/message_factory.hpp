#pragma once
// Picks the parser of a received Art-Net datagram from its operation code.

#include <optional>
#include <variant>

#include "OmbrixLib/artnet_lib/artnet_req.hpp"
#include "OmbrixLib/artnet_lib/artnet_resp.hpp"
#include "OmbrixLib/helper.hpp"

namespace ombrix {

using ArtNetResponse = std::variant<ArtPollResponse, ArtIPProgResponse, ArtTodData, ArtRdmResponse>;

class MessageFactory {
 public:
  // The parsed reply for OpPollReply, OpIpProgReply, OpTodData and OpRdm;
  // nullopt for every other code (ArtDmx of other controllers, our own
  // ArtPoll coming back, ...). The "Art-Net" ID is not checked.
  static std::optional<ArtNetResponse> parse_packet(ByteView packet);
};

}  // namespace ombrix

#include "OmbrixLib/artnet_lib/message_factory.hpp"

namespace ombrix {

std::optional<ArtNetResponse> MessageFactory::parse_packet(ByteView packet) {
  Bytes bytes(packet.begin(), packet.end());
  switch (static_cast<OpCodes>(artnet_opcode(packet))) {
    case OpCodes::OpPollReply:
      return ArtNetResponse(std::in_place_type<ArtPollResponse>, std::move(bytes));
    case OpCodes::OpIpProgReply:
      return ArtNetResponse(std::in_place_type<ArtIPProgResponse>, std::move(bytes));
    case OpCodes::OpTodData:
      return ArtNetResponse(std::in_place_type<ArtTodData>, std::move(bytes));
    case OpCodes::OpRdm:
      return ArtNetResponse(std::in_place_type<ArtRdmResponse>, std::move(bytes));
    default:
      return std::nullopt;
  }
}

}  // namespace ombrix

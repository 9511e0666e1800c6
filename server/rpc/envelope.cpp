#include "server/rpc/envelope.h"

#include <array>
#include <string_view>

#include "server/internal/json/mapper.h"

namespace morvella::rpc {
namespace {

enum class Member { Method, ID, RPC, Params, None };

constexpr std::array<std::string_view, 4> memberKeys = {"method", "id", "jsonrpc", "params"};

// Which member `key` names: an exact match first, as a record's fields are matched.
Member memberOf(std::string_view key) {
  for (size_t m = 0; m < memberKeys.size(); ++m) {
    if (key == memberKeys[m]) return static_cast<Member>(m);
  }
  for (size_t m = 0; m < memberKeys.size(); ++m) {
    if (json::EqualFoldKey(key, memberKeys[m])) return static_cast<Member>(m);
  }
  return Member::None;
}

}  // namespace

Error ReadEnvelope(const json::Document& doc, Envelope& out) {
  const std::vector<json::Node>& nodes = doc.nodes;
  if (nodes[0].kind != json::Kind::Object) return json::TypeError(doc, nodes[0], "object", "");
  for (uint32_t k = 1; k < nodes[0].next; k = nodes[k + 1].next) {
    const uint32_t value = k + 1;
    switch (memberOf(doc.View(nodes[k]))) {
      case Member::Method:
        if (Error err = json::readValue(doc, value, out.Method, "method")) return err;
        break;
      case Member::ID:
        // As a record's fields are read, the first fault stands: a later member does not mend it.
        out.HasID = true;
        if (!out.IDFault) out.IDFault = json::readValue(doc, value, out.ID, "id");
        break;
      case Member::RPC: {
        std::string rpc;
        if (!out.RPCFault) out.RPCFault = json::readValue(doc, value, rpc, "jsonrpc");
        break;
      }
      case Member::Params:
        out.Params.push_back(value);
        break;
      case Member::None:
        break;
    }
  }
  return {};
}

}  // namespace morvella::rpc

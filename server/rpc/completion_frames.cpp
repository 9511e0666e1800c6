#include "server/rpc/completion_frames.h"

#include "server/rpc/rpc.h"

namespace morvella::rpc {

std::string CompletionFrames::Encode(const protocol::CompletionResponse& response) {
  if (!response.Result || response.Result->empty()) return EncodeMessage(response);
  if (listJSON.empty() || *response.Result != list) {
    list = *response.Result;
    listJSON.clear();
    json::writeValue(listJSON, list);
  }
  // The response's own fields, then its result: the order in which the record writes them.
  std::string body = json::Encode(static_cast<const protocol::Response&>(response));
  body.pop_back();  // the envelope's closing brace
  body += R"(,"result":)";
  body += listJSON;
  body += '}';
  return Frame(body);
}

}  // namespace morvella::rpc

#pragma once

// Binds a method's handler to the wire by its params and result types, so that a row of the
// dispatch table is all a method needs: the params are read from the envelope's "params" by the
// record's rules, a request is answered with its handler's result or error, and a failure of
// either is logged under the method's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/errors/error.h"
#include "server/internal/json/json.h"
#include "server/internal/logger/logger.h"
#include "server/lsp/message.h"
#include "server/rpc/rpc.h"
#include "server/rpc/transport.h"

namespace morvella::server {

struct Session;

// A result already written as JSON, answered as it stands.
struct JSONText {
  std::string_view text;
};

// What a request's handler comes to: its result, or, with a code, an error answer carrying the
// failure's text. A failure is logged either way; with no code the request is still answered.
template <class Result>
struct Answer {
  Answer(Result result, Error err = {})
      : result(std::move(result)), err(std::move(err)) {}  // NOLINT
  static Answer Failed(int64_t code, Error err) {
    Answer a{Result{}, std::move(err)};
    a.code = code;
    return a;
  }

  Result result;
  Error err;
  int64_t code = 0;
};

// The params of a request that reads none.
struct NoParams {};

// One message as the read loop hands it over.
struct Incoming {
  const rpc::DecodedMessage& message;
  Session& session;
  rpc::Transport& transport;
};

namespace binder {

inline void logFailure(std::string_view method, const Error& err) {
  logger::Error().Printf("%s error: %s", method, err.Message());
}

// Reads the envelope's faults and then `params`, as the method's record would have been read.
template <class Params>
Error readParams(const rpc::DecodedMessage& m, bool request, Params& params) {
  if (m.envelope.RPCFault) return m.envelope.RPCFault;
  if (request && m.envelope.IDFault) return m.envelope.IDFault;
  if constexpr (!std::is_same_v<Params, NoParams>) {
    for (uint32_t node : m.envelope.Params) {
      if (Error err = json::readValue(m.parsed, node, params, "params")) return err;
    }
  }
  return {};
}

template <class Result>
void reply(rpc::Transport& transport, int64_t id, const Result& result) {
  if constexpr (std::is_same_v<Result, JSONText>) {
    transport.Reply(id, result.text);
  } else {
    transport.Reply(id, json::Encode(result));
  }
}

}  // namespace binder

// A request: answered once, with `handle`'s result, its error, or -32602 when its params do not
// read (if its id could be read: there is nothing to answer otherwise).
template <class Params, class Result, Answer<Result> (*handle)(Session&, rpc::Transport&, Params&)>
void Request(const Incoming& in) {
  const rpc::Envelope& envelope = in.message.envelope;
  Params params;
  if (Error err = binder::readParams(in.message, true, params)) {
    binder::logFailure(envelope.Method, err);
    if (std::optional<int64_t> id = envelope.AnswerableID()) {
      in.transport.ReplyError(*id, {protocol::InvalidParams, err.Message()});
    }
    return;
  }
  const Answer<Result> answer = handle(in.session, in.transport, params);
  if (answer.err) binder::logFailure(envelope.Method, answer.err);
  if (answer.code) {
    in.transport.ReplyError(envelope.ID, {answer.code, answer.err.Message()});
  } else {
    binder::reply(in.transport, envelope.ID, answer.result);
  }
}

// A notification: never answered; a failure is logged.
template <class Params, Error (*handle)(Session&, rpc::Transport&, Params&)>
void Notification(const Incoming& in) {
  Params params;
  Error err = binder::readParams(in.message, false, params);
  if (!err) err = handle(in.session, in.transport, params);
  if (err) binder::logFailure(in.message.envelope.Method, err);
}

}  // namespace morvella::server

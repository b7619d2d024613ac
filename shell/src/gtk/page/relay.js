// The bridge's relay. The shell injects this script at document start into
// the main frame, in a script world of its own, with the placeholders
// filled in. Only this world has the script message channel, and only this
// closure holds the key: no script of the page can post to the shell
// directly, so whatever it posts passes the checks below first.
//
// window.__kova (page-api.js, the page's world) sends each call as a DOM event
// of the call type whose detail is the text "<id>:<call as JSON>". The relay
// takes it by cancelling the event (until the channel is there it leaves it,
// and the caller sends it again), refuses at once what is not a text or is
// too long, puts the key in front and posts it. The outcome goes back as an
// event of the answer type whose detail is the JSON text
// [id, true, value] or [id, false, failure text]; id is null when the call
// carried none. The texts are the shell's own for the same refusals.
//
// This world's built-ins are its own: page scripts cannot reach them.
(function () {
  "use strict";
  const KEY = "@KOVA_BRIDGE_KEY@";
  const CHANNEL = "@KOVA_BRIDGE_CHANNEL@";
  const CALL_EVENT = "@KOVA_CALL_EVENT@";
  const ANSWER_EVENT = "@KOVA_ANSWER_EVENT@";
  const MAX_MESSAGE = Number("@KOVA_MAX_MESSAGE@");
  const NOT_TEXT = "bridge call refused: the message is not a text";
  const TOO_LONG = "bridge call refused: the message is too long";
  // A call id is a safe integer: at most 16 digits.
  const CALL_ID = /^([0-9]{1,16}):/;

  function channel() {
    const webkit = window.webkit;
    const handlers = webkit && webkit.messageHandlers;
    const handler = handlers && handlers[CHANNEL];
    return handler && typeof handler.postMessage === "function" ? handler : null;
  }

  function answer(id, ok, value) {
    window.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: JSON.stringify([id, ok, value]) }));
  }

  function failureText(error) {
    if (error !== null && typeof error === "object" && typeof error.message === "string") return error.message;
    return String(error);
  }

  window.addEventListener(
    CALL_EVENT,
    function (event) {
      const handler = channel();
      if (handler === null) return;
      event.preventDefault();
      // Another world's object arrives copied, or as null: either way it is
      // refused before the shell sees anything of it.
      const text = event.detail;
      if (typeof text !== "string") {
        answer(null, false, NOT_TEXT);
        return;
      }
      const tagged = CALL_ID.exec(text.slice(0, 17));
      const id = tagged === null ? null : Number(tagged[1]);
      const call = tagged === null ? text : text.slice(tagged[0].length);
      // The shell reads the key first, before it parses: "{" + key member,
      // then the call's own members.
      const message = '{"key":"' + KEY + '",' + call.slice(1);
      if (message.length > MAX_MESSAGE) {
        answer(id, false, TOO_LONG);
        return;
      }
      let reply;
      try {
        reply = handler.postMessage(message);
      } catch (error) {
        answer(id, false, failureText(error));
        return;
      }
      reply.then(
        function (value) {
          answer(id, true, value === undefined ? null : value);
        },
        function (error) {
          answer(id, false, failureText(error));
        },
      );
    },
    true,
  );
})();

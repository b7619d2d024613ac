// The one text for a service that cannot be read: no connection, a reply that
// did not arrive whole within the time limit, a body that is not JSON or not
// of the shape the client reads. Requests and the reply readers raise it, so
// no transport's or parser's own wording ever reaches the error line.

export const SERVICE_UNAVAILABLE = "服务暂时不可用，请检查网络或后端服务状态";

/** An ordinary error with the unavailable text; `cause` keeps what actually went wrong. */
export function serviceUnavailable(cause?: unknown): Error {
  return new Error(SERVICE_UNAVAILABLE, { cause });
}

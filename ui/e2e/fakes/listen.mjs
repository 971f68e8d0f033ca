/** Starts `server` listening on `host` (a 127.0.0.x address) at `port` (0: a free one); fails if it cannot. */
export function listenOn(server, host, port = 0) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
}

// A promise that the test settles by hand, to hold a back-end answer until the moment the case
// wants it and to release several in any order.

/** A pending promise with the functions that resolve and reject it. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (failure: unknown) => void;
}

/** Makes a promise that stays pending until `resolve` or `reject` is called. */
export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

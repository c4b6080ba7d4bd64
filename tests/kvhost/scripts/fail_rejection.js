// A promise rejected without a handler ends the page as an error.
Promise.reject(new Error("nobody handles this"));

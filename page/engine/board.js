// filled by the engine work in progress
export {};

import "@testing-library/jest-dom/vitest";

// Testing Library only sets this itself when Vitest runs with globals.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

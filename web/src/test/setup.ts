import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';

// The build machines are slow and shared; antd's notices appear after an animation frame.
configure({ asyncUtilTimeout: 5000 });

// antd asks for media queries and computed styles that jsdom lacks.
if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as unknown as MediaQueryList;
}

// jsdom does not compute styles of pseudo-elements; antd's scroll-bar measuring asks for them.
const computedStyle = window.getComputedStyle.bind(window);
window.getComputedStyle = (element: Element) => computedStyle(element);

afterEach(() => {
  cleanup();
  localStorage.clear();
});

import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ViewErrorBoundary } from './SurfaceErrorBoundary';

describe('ViewErrorBoundary', () => {
  it('shows the failure with its text in place, and draws again for another file', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    function View({ path }: { path: string }) {
      if (path === 'bad.mdx') throw new Error('cannot read tag');
      return <p>{`showing ${path}`}</p>;
    }
    const { rerender } = render(
      <>
        <ViewErrorBoundary resetKey="bad.mdx">
          <View path="bad.mdx" />
        </ViewErrorBoundary>
        <p>dirty buffer</p>
      </>,
    );
    expect(screen.getByRole('alert')).toHaveTextContent('This view failed to draw');
    expect(screen.getByRole('alert')).toHaveTextContent('cannot read tag');
    expect(screen.getByText('dirty buffer')).toBeInTheDocument();
    rerender(
      <>
        <ViewErrorBoundary resetKey="good.mdx">
          <View path="good.mdx" />
        </ViewErrorBoundary>
        <p>dirty buffer</p>
      </>,
    );
    expect(screen.getByText('showing good.mdx')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    error.mockRestore();
  });
});

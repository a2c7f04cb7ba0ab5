// Edge picture: white where the picture has edges (Sobel measure times u_lwidth), black on
// flat areas.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;
uniform float u_lwidth;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

float grayAt(vec2 p)
{
    return dot(texture2D(s_texture, p).rgb, kGrayWeights);
}

// Sobel gradient of the gray picture over the eight neighbours one texel away, times the
// gain u_lwidth: 0 on flat areas, 1 on strong edges.
float edgeMeasure(vec2 p)
{
    vec2 d = vec2(1.0 / u_tx, 1.0 / u_ty);
    float tl = grayAt(p + vec2(-d.x,  d.y));
    float t  = grayAt(p + vec2( 0.0,  d.y));
    float tr = grayAt(p + vec2( d.x,  d.y));
    float l  = grayAt(p + vec2(-d.x,  0.0));
    float r  = grayAt(p + vec2( d.x,  0.0));
    float bl = grayAt(p + vec2(-d.x, -d.y));
    float b  = grayAt(p + vec2( 0.0, -d.y));
    float br = grayAt(p + vec2( d.x, -d.y));
    float dX = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    float dY = (tl + 2.0 * t + tr) - (bl + 2.0 * b + br);
    return clamp((abs(dX) + abs(dY)) * u_lwidth, 0.0, 1.0);
}

void main()
{
    float e = edgeMeasure(v_texCoord);
    gl_FragColor = vec4(vec3(e), 1.0);
}
